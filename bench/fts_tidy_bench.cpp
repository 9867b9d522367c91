// Times the tidy of the transcript index after a re-transcription on a large
// synthetic library: the stepped merge the transcription thread runs (each
// step its own write) beside the whole-index optimize it replaced, and how
// long another writer on its own connection waits meanwhile.
//
//   fts_tidy_bench [hours of transcript = 1000] [folder]
//
// With a folder that already holds a library, that library is used as it is;
// otherwise one is filled (in a temporary folder by default, removed
// afterwards) with the library benchmark's generator.

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "bench/synthetic_library.h"
#include "core/transcription/stretch_work.h"

namespace {

using namespace wq;
using namespace wq::bench;
namespace fs = std::filesystem;

// A writer on its own connection that changes one row every 10 ms until
// stopped, keeping the longest time a write took (mostly the wait for the
// other connection's write to end).
class OtherWriter {
 public:
  OtherWriter(const LibraryPaths& paths, int64_t vod) : db_(must(open_library(paths), "open the writer")) {
    thread_ = std::thread([this, vod] {
      for (long n = 0; !stop_.load(); ++n) {
        const auto start = Clock::now();
        // A write that waited past the busy timeout fails; counted apart.
        if (db_.conn.run("UPDATE vods SET note = ?2 WHERE id = ?1", vod, std::to_string(n)))
          ++writes_;
        else
          ++failed_;
        longest_ = std::max(longest_, seconds_since(start));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
  }
  // Stops the writer and prints what it saw.
  void finish() {
    stop_ = true;
    thread_.join();
    std::printf("  another writer meanwhile: %ld writes, %ld failed as busy, longest %.1f ms\n", writes_,
                failed_, longest_ * 1000);
  }

 private:
  LibraryDb db_;
  std::atomic<bool> stop_ = false;
  double longest_ = 0;
  long writes_ = 0;
  long failed_ = 0;
  std::thread thread_;
};

// The VOD's lines written anew, as a re-transcription leaves the index
// (`hours` of the whole library, as the generator takes them).
void retranscribe(LibraryDb& db, int64_t vod, double hours, std::mt19937& random) {
  must(db.conn.run("DELETE FROM segments WHERE vod_id = ?1", vod), "delete a VOD's lines");
  must(db.conn.run("DELETE FROM stretches WHERE vod_id = ?1", vod), "delete a VOD's stretches");
  fill_transcripts(db, {vod}, hours, random);
}

long long index_pages(LibraryDb& db) {
  return db.conn.query_int64("SELECT count(*) FROM segments_fts_data")->value_or(0);
}

}  // namespace

int main(int argc, char** argv) {
  const double hours = argc > 1 ? std::atof(argv[1]) : 1000.0;
  const bool temporary = argc <= 2;
  const fs::path folder =
      temporary ? fs::temp_directory_path() / ("wq-fts-tidy-bench-" + std::to_string(::getpid()))
                : fs::path(argv[2]);
  LibraryPaths paths = bench_library_paths(folder);
  const bool filled = fs::exists(library_db_path(paths.app_data_dir));
  LibraryDb db = must(open_library(paths), "open the library");
  std::mt19937 random(42);

  if (!filled) {
    const auto start = Clock::now();
    const std::vector<int64_t> vods = insert_vods(db, hours);
    const TranscriptCounts counts = fill_transcripts(db, vods, hours, random);
    must(optimize_search_index(db), "optimize the full-text index");
    std::printf("fts_tidy_bench: filled %.0f hours (%ld words in %ld lines) in %.0f s\n", hours, counts.words,
                counts.segments, seconds_since(start));
  }
  const auto vod_ids = [&] {
    std::vector<int64_t> ids;
    auto statement = must(db.conn.prepare("SELECT id FROM vods ORDER BY id"), "list VODs");
    while (must(statement.step(), "list VODs")) ids.push_back(statement.column_int64(0));
    return ids;
  }();
  if (vod_ids.size() < 3) die("the library", Error("has fewer than three VODs"));
  std::printf("fts_tidy_bench: %zu VODs, %lld lines, index %lld pages\n", vod_ids.size(),
              static_cast<long long>(db.conn.query_int64("SELECT count(*) FROM segments")->value_or(0)),
              index_pages(db));

  // The stepped merge, after one VOD is transcribed again.
  retranscribe(db, vod_ids[0], hours, random);
  std::printf("re-transcribed one VOD of %.1f hours: index %lld pages\n", hours / VODS, index_pages(db));
  {
    OtherWriter other(paths, vod_ids[2]);
    std::vector<double> steps;
    auto step_start = Clock::now();
    const auto start = Clock::now();
    must(tidy_transcript_index(db,
                               [&] {
                                 steps.push_back(seconds_since(step_start) * 1000);
                                 step_start = Clock::now();
                               }),
         "tidy the transcript index");
    const double total = seconds_since(start);
    std::sort(steps.begin(), steps.end());
    std::printf("stepped merge: %zu steps in %.2f s; step p50 %.1f ms, longest %.1f ms; index %lld pages\n",
                steps.size(), total, steps[steps.size() / 2], steps.back(), index_pages(db));
    other.finish();
  }

  // The whole-index optimize, after another VOD is transcribed again.
  retranscribe(db, vod_ids[1], hours, random);
  {
    OtherWriter other(paths, vod_ids[2]);
    const auto start = Clock::now();
    must(fts_optimize(db, "segments_fts"), "optimize the transcript index");
    const double total = seconds_since(start);
    std::printf("whole optimize: one write of %.2f s; index %lld pages\n", total, index_pages(db));
    other.finish();
  }

  if (temporary) fs::remove_all(folder);
  return 0;
}
