// Importing annotations and checking the library, against a file host on the
// loopback address:
// - the annotations file of a generated 10-hour VOD fetched, read, imported
//   in one transaction and the search index tidied, in words per second
//   beside the transcription's own ingest of as many words (the library
//   benchmark's "transcript insert"), with the peak memory it adds;
// - the library check over 1,000 VODs with no pause between lookups: a
//   filter that rules out every VOD, one that lets 10 through (and how many
//   HEAD requests that took), and then with the real pause, the shortest gap
//   between two lookups.
//
//   annotations_import_bench [runs = 3]

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "bench/synthetic_library.h"
#include "bench/ten_hour_annotations.h"
#include "core/annotations/annotations_download.h"
#include "core/annotations/annotations_import.h"
#include "core/annotations/file_host.h"
#include "core/annotations/testing/filter_builder.h"
#include "core/base/events.h"
#include "core/base/number_text.h"
#include "core/testing/fixture_http_server.h"
#include "core/testing/scoped_env.h"
#include "desktop/annotations/annotations_work.h"
#include "desktop/annotations/library_check.h"
#include "desktop/app_core/core_state.h"

namespace {

using namespace wq;
using namespace wq::bench;

long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void import_figures(testing::FixtureHttpServer& host, const std::filesystem::path& folder, int runs) {
  const std::string file = ten_hour_annotations();
  host.route("/annotations/twitch/2100000000.json", testing::FixtureResponse::text(file));
  const LibraryPaths paths = bench_library_paths(folder / "import");
  LibraryDb db = must(open_library(paths), "open the library");
  VodInfo info;
  info.platform = "twitch";
  info.platform_id = "2100000000";
  info.url = "https://www.twitch.tv/videos/2100000000";
  info.title = "Ten hours of play";
  const int64_t vod = must(insert_vod(info, db), "insert a VOD");
  must(db.conn.run("DELETE FROM stretches WHERE vod_id = ?1", vod), "clear the stretches");

  const long before = peak_rss_kib();
  std::vector<double> times;
  long words = 0;
  for (int run = 0; run < runs; ++run) {
    const auto start = Clock::now();
    auto downloaded = must(download_annotations_file(host.url(""), "twitch", "2100000000"), "download");
    words = 0;
    for (const auto& segment : downloaded.file.transcript.segments)
      words += static_cast<long>(segment.words.size());
    must(store_annotations(db, ImportRequest{vod, std::move(downloaded.file), std::nullopt}), "import");
    times.push_back(seconds_since(start));
  }
  const double import_seconds = median(times);
  const long after = peak_rss_kib();

  // The transcription's ingest of as many words into another VOD of the same library.
  const int64_t other = insert_vods(db, words * 3600.0 / WORDS_PER_HOUR / 3600.0, 1).front();
  std::mt19937 random(3);
  const auto ingest_start = Clock::now();
  const TranscriptCounts counts = fill_transcripts(db, {other}, words / double(WORDS_PER_HOUR), random, 1);
  const double ingest_seconds = seconds_since(ingest_start);
  const double import_rate = words / import_seconds;
  const double ingest_rate = counts.words / ingest_seconds;

  std::printf(
      "fetch_annotations of a 10-hour VOD (%s MB, %ld words), download through commit and index tidy:\n",
      fixed_decimal(file.size() / 1e6, 1).c_str(), words);
  std::printf("  median %s ms over %d runs, %s words/s\n", fixed_decimal(import_seconds * 1000, 0).c_str(),
              runs, fixed_decimal(import_rate, 0).c_str());
  std::printf("  transcription's ingest of %ld words: %s words/s; import / ingest = %s\n", counts.words,
              fixed_decimal(ingest_rate, 0).c_str(), fixed_decimal(import_rate / ingest_rate, 2).c_str());
  std::printf("  peak RSS %s MB before, %s MB after (%s MB added)\n",
              fixed_decimal(before / 1024.0, 1).c_str(), fixed_decimal(after / 1024.0, 1).c_str(),
              fixed_decimal((after - before) / 1024.0, 1).c_str());
}

void check_figures(testing::FixtureHttpServer& host, const std::filesystem::path& folder) {
  const LibraryPaths paths = bench_library_paths(folder / "check");
  {
    LibraryDb db = must(open_library(paths), "open the library");
    insert_vods(db, 1000, 1000);
  }
  auto core =
      std::make_shared<CoreState>(paths, must(open_library(paths), "open"), must(open_library(paths), "open"),
                                  must(open_library(paths), "open"));
  AnnotationsWork work;
  NoEvents events;

  std::mutex mutex;
  std::vector<Clock::time_point> heads;
  const auto route_vods = [&](int from, int count) {
    for (int k = from; k < from + count; ++k)
      host.route("/annotations/twitch/" + std::to_string(1'000'000 + k) + ".json",
                 [&](const testing::FixtureRequest&) {
                   std::lock_guard lock(mutex);
                   heads.push_back(Clock::now());
                   return testing::FixtureResponse::text("", 404);
                 });
  };
  route_vods(0, 1000);
  const auto filter_of = [](int from, int count) {
    std::vector<std::string> keys;
    for (int k = from; k < from + count; ++k) keys.push_back("twitch:" + std::to_string(1'000'000 + k));
    // Keys nobody asks about keep the filter as full as a real one.
    for (int k = 0; k < 5000; ++k) keys.push_back("youtube:other" + std::to_string(k));
    return testing::build_annotations_filter(keys, 1 << 17, 7);
  };
  const auto run_check = [&](const std::string& filter, bool real_pause) {
    host.route("/annotations/filter.bin", testing::FixtureResponse::text(filter));
    std::filesystem::remove(annotations_filter_path(paths.root));
    heads.clear();
    const auto start = Clock::now();
    auto checked = real_pause ? check_library_annotations(*core, work, events)
                              : check_library_annotations(*core, work, events, [] {});
    must(std::move(checked), "check the library");
    return seconds_since(start);
  };

  std::vector<double> none_times;
  for (int run = 0; run < 5; ++run) none_times.push_back(run_check(filter_of(0, 0), false));
  std::printf("library check of 1,000 VODs, no pause:\n");
  std::printf("  a filter that rules out every VOD: median %s ms (%zu HEAD requests)\n",
              fixed_decimal(median(none_times) * 1000, 1).c_str(), heads.size());
  // Each check changes the state of the VODs it asked about, so every run
  // lets a fresh ten through.
  const double ten = run_check(filter_of(100, 10), false);
  std::printf("  a filter that lets 10 through: %s ms, %zu HEAD requests\n",
              fixed_decimal(ten * 1000, 1).c_str(), heads.size());
  const double paused = run_check(filter_of(200, 5), true);
  double shortest = 1e9;
  for (size_t k = 1; k < heads.size(); ++k)
    shortest = std::min(shortest, std::chrono::duration<double>(heads[k] - heads[k - 1]).count());
  std::printf("with the real pause, 5 let through: %s s, %zu HEAD requests, shortest gap %s ms\n",
              fixed_decimal(paused, 2).c_str(), heads.size(), fixed_decimal(shortest * 1000, 0).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const auto folder =
      std::filesystem::temp_directory_path() / ("wq-annotations-bench-" + std::to_string(::getpid()));
  {
    testing::FixtureHttpServer host;
    ::setenv(kAnnotationsUrlVariable, host.url("").c_str(), 1);
    testing::ScopedNoProxy no_proxy;
    import_figures(host, folder, runs);
    check_figures(host, folder);
  }
  std::filesystem::remove_all(folder);
  return 0;
}
