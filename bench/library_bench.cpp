// Fills a library with synthetic transcript and chat and prints insert
// throughput and the time of the listing and per-VOD read queries.
//
//   library_bench [hours of transcript = 1000] [chat messages = 5000000] [folder] [VODs = 100]
//
// Or writes one long VOD of a local media file (its transcript, peaks file,
// marks and chat) into a library in FOLDER, for the timeline's benchmark and
// page tests:
//
//   library_bench --long-vod FOLDER MEDIA [seconds = 36000] [marks = 10000] [chat messages = 1000000]
//
// Or writes a library in FOLDER with one VOD per annotations file, as if the
// file had been imported (the first VOD plays MEDIA, as a local file, or
// with --site-video as its site's VOD with MEDIA as its downloaded video):
//
//   library_bench --annotated FOLDER MEDIA [--site-video] FILE...
//
// The hours and messages are shared evenly by the VODs. By default a temporary folder is used and removed
// afterwards. The library is written through the same statements and row operations the program uses.

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "bench/annotated_library.h"
#include "bench/synthetic_library.h"
#include "core/base/number_text.h"
#include "core/chat/chat_rows.h"
#include "core/chat/chat_store.h"
#include "core/store/library_db.h"
#include "core/store/transaction_scope.h"
#include "core/transcripts/words_json.h"
#include "core/vods/stretch_rows.h"
#include "core/vods/vod_rows.h"

namespace {

using namespace wq;
using namespace wq::bench;

template <typename F>
double median_seconds(int runs, F&& body) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    body();
    times.push_back(seconds_since(start));
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

int write_long_vod_library(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "library_bench --long-vod FOLDER MEDIA [seconds] [marks] [chat messages]\n");
    return 2;
  }
  const std::filesystem::path folder = argv[2];
  const std::filesystem::path media = std::filesystem::absolute(argv[3]);
  double seconds = 36'000;
  if (argc > 4) {
    const std::string_view text = argv[4];
    std::from_chars(text.data(), text.data() + text.size(), seconds);
  }
  const int marks = argc > 5 ? std::atoi(argv[5]) : 10'000;
  const long messages = argc > 6 ? std::atol(argv[6]) : 1'000'000;
  const LibraryPaths paths = bench_library_paths(folder);
  auto shared = std::make_shared<LockedLibrary>(must(open_library(paths), "open the library"));
  std::mt19937 random(7);
  const auto start = Clock::now();
  const LongVodCounts counts = write_long_vod(shared, media, seconds, marks, messages, random);
  std::printf(
      "library_bench: VOD %lld of %s s with %d marks of the user's, %d imported, %ld chat messages in %s s\n",
      static_cast<long long>(counts.vod), fixed_decimal(seconds, 0).c_str(), counts.user_marks,
      counts.imported_marks, messages, fixed_decimal(seconds_since(start), 1).c_str());
  return 0;
}

int write_annotated_library(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "library_bench --annotated FOLDER MEDIA [--site-video] FILE...\n");
    return 2;
  }
  const LibraryPaths paths = bench_library_paths(argv[2]);
  auto shared = std::make_shared<LockedLibrary>(must(open_library(paths), "open the library"));
  const bool site_video = std::string_view(argv[4]) == "--site-video";
  const std::vector<std::filesystem::path> files(argv + (site_video ? 5 : 4), argv + argc);
  if (files.empty()) {
    std::fprintf(stderr, "library_bench --annotated: no annotations file\n");
    return 2;
  }
  const std::vector<int64_t> vods = write_annotated_vods(shared, argv[3], files, site_video);
  std::printf("library_bench: %zu annotated VODs, the first %lld\n", vods.size(),
              static_cast<long long>(vods.front()));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--long-vod") return write_long_vod_library(argc, argv);
  if (argc > 1 && std::string(argv[1]) == "--annotated") return write_annotated_library(argc, argv);
  const double hours = argc > 1 ? std::atof(argv[1]) : 1000.0;
  const long chat_messages = argc > 2 ? std::atol(argv[2]) : 5'000'000;
  const bool temporary = argc <= 3;
  const int vod_count = argc > 4 ? std::atoi(argv[4]) : VODS;
  if (vod_count < 51) {
    std::fprintf(stderr, "library_bench: at least 51 VODs are needed for the read queries\n");
    return 2;
  }
  std::filesystem::path folder =
      temporary ? std::filesystem::temp_directory_path() / ("wq-library-bench-" + std::to_string(::getpid()))
                : std::filesystem::path(argv[3]);
  LibraryPaths paths = bench_library_paths(folder);
  LibraryDb db = must(open_library(paths), "open the library");

  std::mt19937 random(42);
  const std::vector<int64_t> vods = insert_vods(db, hours, vod_count);
  const auto transcript_start = Clock::now();
  const TranscriptCounts counts = fill_transcripts(db, vods, hours, random, vod_count);
  const long segments = counts.segments, words_written = counts.words;
  const double transcript_seconds = seconds_since(transcript_start);

  auto shared = std::make_shared<LockedLibrary>(std::move(db));
  const auto chat_start = Clock::now();
  fill_chat(shared, vods, hours, chat_messages, random, vod_count);
  const double chat_seconds = seconds_since(chat_start);
  LibraryDb& library = shared->db;
  const long chat_rows =
      static_cast<long>(library.conn.query_int64("SELECT count(*) FROM chat")->value_or(0));

  std::printf("library_bench: %d VODs, %.0f hours of transcript, %ld words in %ld lines, %ld chat messages\n",
              vod_count, hours, words_written, segments, chat_rows);
  std::printf(
      "transcript insert: %.1f s, %.0f lines/s, %.0f words/s (lines, words JSON and full-text index)\n",
      transcript_seconds, segments / transcript_seconds, words_written / transcript_seconds);
  std::printf("chat insert: %.1f s, %.0f messages/s (slices of 1000 through the chat store)\n", chat_seconds,
              chat_rows / chat_seconds);

  const double list_time = median_seconds(5, [&] { must(list_library_vods(library), "list the library"); });
  std::printf("list_library_vods (%d VODs, the list_vods query): median %.2f ms\n", vod_count,
              list_time * 1000);
  const double get_time = median_seconds(101, [&] { must(get_vod(library, vods[50]), "read a VOD"); });
  std::printf("get_vod: median %.3f ms\n", get_time * 1000);
  const double lines_time =
      median_seconds(21, [&] { must(read_transcript_lines(library, vods[10], 1800, 2400.0), "read lines"); });
  std::printf("read_transcript_lines (10 minutes): median %.3f ms\n", lines_time * 1000);
  const double window_time = median_seconds(21, [&] {
    must(read_chat_window(library, vods[20], {{600, 660}, {1200, 1260}, {1800, 1860}}, 200),
         "read chat windows");
  });
  std::printf("read_chat_window (3 windows, cap 200): median %.3f ms\n", window_time * 1000);
  const std::string common = dictionary()[0], rare = dictionary()[5000];
  const double search_common =
      median_seconds(11, [&] { must(search_vod_chat(library, vods[30], {common}), "search"); });
  const double search_rare =
      median_seconds(11, [&] { must(search_vod_chat(library, vods[30], {rare}), "search"); });
  std::printf("search_vod_chat: common word median %.2f ms, rare word median %.2f ms\n", search_common * 1000,
              search_rare * 1000);
  const auto optimize_start = Clock::now();
  must(optimize_search_index(library), "optimize the full-text index");
  std::printf("optimize_search_index: %.1f s\n", seconds_since(optimize_start));
  std::printf(
      "database size: %.0f MiB\n",
      static_cast<double>(std::filesystem::file_size(library_db_path(paths.app_data_dir))) / (1 << 20));

  shared.reset();
  if (temporary) std::filesystem::remove_all(folder);
  return 0;
}
