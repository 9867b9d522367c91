// Importing annotations and checking the library, against a file host on the
// loopback address:
// - the annotations file of a generated 10-hour VOD fetched, read, imported
//   in one transaction and the search index tidied, in words per second
//   beside the transcription's own ingest of as many words (the library
//   benchmark's "transcript insert"), the two alternating in one library,
//   by the clock and by processor time; a re-import over the same
//   transcript; and the peak memory the imports add;
// - the library check over 1,000 VODs with no pause between lookups: a
//   filter that rules out every VOD, one that lets 10 through (and how many
//   HEAD requests that took), and then with the real pause, the shortest gap
//   between two lookups.
//
//   annotations_import_bench [runs = 5]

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
#include "core/annotations_import/annotations_download.h"
#include "core/annotations_import/annotations_import.h"
#include "core/annotations_import/file_host.h"
#include "core/annotations_import/testing/filter_builder.h"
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

// Processor time of the whole program (both the importer's thread and the
// file host's), which a busy machine disturbs less than the clock.
double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Timing {
  std::vector<double> wall, cpu;
  void add(Clock::time_point start, double cpu_start) {
    wall.push_back(seconds_since(start));
    cpu.push_back(cpu_seconds() - cpu_start);
  }
};

int64_t add_twitch_vod(LibraryDb& db, const std::string& id, const char* title) {
  VodInfo info;
  info.platform = "twitch";
  info.platform_id = id;
  info.url = "https://www.twitch.tv/videos/" + id;
  info.title = title;
  const int64_t vod = must(insert_vod(info, db), "insert a VOD");
  must(db.conn.run("DELETE FROM stretches WHERE vod_id = ?1", vod), "clear the stretches");
  must(set_chat_state(db, vod, ChatState::done, std::nullopt), "mark the chat as fetched");
  return vod;
}

// One fetch through commit and index tidy: the words imported.
long fetch_and_import(LibraryDb& db, const std::string& host, int64_t vod, const std::string& id) {
  auto downloaded = must(download_annotations_file(host, "twitch", id), "download");
  long words = 0;
  for (const auto& segment : downloaded.file.transcript.segments)
    words += static_cast<long>(segment.words.size());
  must(store_annotations(db, ImportRequest{vod, std::move(downloaded.file), std::nullopt}), "import");
  return words;
}

// Each run imports the file into a VOD of its own, then the transcription's
// ingest stores as many words into another VOD, then the file is imported
// again over its own transcript; both VODs then leave the library, so every
// run starts from the same library and the two sides of the comparison see
// the same moment's load. Last, one import into a library that already
// holds a hundred hours of transcript shows what the index tidy, which
// merges the whole index, costs in a larger library.
void import_figures(testing::FixtureHttpServer& host, const std::filesystem::path& folder, int runs) {
  const std::string file = ten_hour_annotations();
  const std::string file_id = "2100000000";
  const auto id_at = file.find("\"id\":\"" + file_id + "\"");
  const LibraryPaths paths = bench_library_paths(folder / "import");
  LibraryDb db = must(open_library(paths), "open the library");
  const auto serve = [&](int run) {
    const std::string id = std::to_string(2'100'000'000 + run);
    std::string served = file;
    served.replace(id_at + 6, file_id.size(), id);
    host.route("/annotations/twitch/" + id + ".json", testing::FixtureResponse::text(std::move(served)));
    return id;
  };

  Timing import, ingest, reimport;
  long words = 0, ingested = 0, added_kib = 0;
  std::mt19937 random(3);
  for (int run = 0; run < runs; ++run) {
    const std::string id = serve(run);
    const int64_t vod = add_twitch_vod(db, id, "Ten hours of play");
    const long before = peak_rss_kib();
    auto start = Clock::now();
    double cpu_start = cpu_seconds();
    words = fetch_and_import(db, host.url(""), vod, id);
    import.add(start, cpu_start);
    if (run == 0) added_kib = peak_rss_kib() - before;

    const int64_t other = add_twitch_vod(db, std::to_string(2'200'000'000 + run), "Transcribed here");
    start = Clock::now();
    cpu_start = cpu_seconds();
    ingested = fill_transcripts(db, {other}, words / double(WORDS_PER_HOUR), random, 1).words;
    ingest.add(start, cpu_start);

    start = Clock::now();
    cpu_start = cpu_seconds();
    fetch_and_import(db, host.url(""), vod, id);
    reimport.add(start, cpu_start);

    must(delete_vod_row(db, vod), "delete the imported VOD");
    must(delete_vod_row(db, other), "delete the transcribed VOD");
  }

  const auto rate = [](long count, const std::vector<double>& seconds) { return count / median(seconds); };
  const auto line = [&](const char* what, long count, const Timing& timing) {
    std::printf("  %-36s median %5s ms (%s words/s); processor time %5s ms (%s words/s)\n", what,
                fixed_decimal(median(timing.wall) * 1000, 0).c_str(),
                fixed_decimal(rate(count, timing.wall), 0).c_str(),
                fixed_decimal(median(timing.cpu) * 1000, 0).c_str(),
                fixed_decimal(rate(count, timing.cpu), 0).c_str());
  };
  std::printf(
      "fetch_annotations of a 10-hour VOD (%s MB, %ld words), download through commit and index tidy,\n"
      "beside the transcription's ingest of as many words, %d runs each:\n",
      fixed_decimal(file.size() / 1e6, 1).c_str(), words, runs);
  line("import into a VOD without transcript", words, import);
  line("transcription's ingest", ingested, ingest);
  line("re-import over the same transcript", words, reimport);
  std::printf("  import / ingest = %s by the clock, %s by processor time\n",
              fixed_decimal(rate(words, import.wall) / rate(ingested, ingest.wall), 2).c_str(),
              fixed_decimal(rate(words, import.cpu) / rate(ingested, ingest.cpu), 2).c_str());
  std::printf("  peak RSS added by one import: %s MB\n", fixed_decimal(added_kib / 1024.0, 1).c_str());

  const auto hundred = insert_vods(db, 100, 10);
  fill_transcripts(db, hundred, 100, random, 10);
  must(optimize_search_index(db), "tidy the index");
  const std::string id = serve(runs);
  const int64_t vod = add_twitch_vod(db, id, "Ten hours of play");
  Timing large;
  const auto start = Clock::now();
  const double cpu_start = cpu_seconds();
  fetch_and_import(db, host.url(""), vod, id);
  large.add(start, cpu_start);
  line("import beside 100 hours of transcript", words, large);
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
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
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
