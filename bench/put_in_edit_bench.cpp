// Times putting many ranges of one VOD into an edit in one put, as the
// page's drag of a long selection does: appended after the edit's pieces,
// and at the front of them (every earlier piece moves back), for 1,000 and
// 10,000 ranges; and the same ranges made into bar clips of the VOD, as
// `add_clips` makes them. Each figure is the median of the runs, each run on
// a fresh edit of 100 pieces in a library of its own.
//
//   put_in_edit_bench [runs = 3]

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/synthetic_library.h"
#include "core/base/number_text.h"
#include "core/clips/put_into_edit.h"
#include "core/clips/range_clips.h"
#include "core/store/library_db.h"
#include "core/store/row_reader.h"
#include "core/vods/new_clip_row.h"
#include "core/vods/vod_rows.h"

namespace {

using namespace wq;
using namespace wq::bench;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

struct Library {
  LibraryDb db;
  int64_t vod = 0;
  int64_t edit = 0;
};

Library fresh_library(const fs::path& folder, size_t ranges) {
  fs::remove_all(folder);
  Library library{must(open_library(bench_library_paths(folder)), "open a library")};
  VodInfo info;
  info.platform = "local";
  info.platform_id = "/videos/long.mp4";
  info.url = info.platform_id;
  info.title = "Long stream";
  info.duration = static_cast<double>(ranges) * 10 + 100;
  library.vod = must(insert_vod(info, library.db), "insert a VOD");
  library.edit = must(new_clip_row(library.db.conn, "Edit", std::nullopt), "make an edit");
  std::vector<Put> pieces;
  for (int i = 0; i < 100; ++i)
    pieces.push_back(Put{Put::Kind::range, library.vod, i * 1.0, i + 0.5, "piece", 0, 0, 0});
  must(put_items_in_edit(library.db, library.edit, pieces, {}), "put the edit's own pieces");
  return library;
}

std::vector<Put> ranges_of(int64_t vod, size_t count) {
  std::vector<Put> puts;
  for (size_t i = 0; i < count; ++i) {
    const double start = 100 + static_cast<double>(i) * 10;
    puts.push_back(Put{Put::Kind::range, vod, start, start + 5, "range", 0, 0, 0});
  }
  return puts;
}

// The clips of the ranges on the VOD's bar in one transaction, as the
// command makes them.
Result<void> bar_clips_of(Library& library, const std::vector<std::pair<double, double>>& ranges) {
  WQ_CHECK(library.db.conn.run("BEGIN"));
  auto made = insert_clips(library.db, library.vod, ranges, true, false, ClipEncoding{});
  if (!made) {
    (void)library.db.conn.run("ROLLBACK");
    return fail(std::move(made.error()));
  }
  return library.db.conn.run("COMMIT");
}

template <typename Run>
double timed(Run&& run) {
  const auto start = Clock::now();
  run();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const fs::path folder = fs::temp_directory_path() / ("wrenquill-put-bench-" + std::to_string(::getpid()));
  std::printf("%-30s %8s %12s\n", "what", "ranges", "median s");
  for (const size_t count : {size_t{1000}, size_t{10000}}) {
    std::vector<double> appended, in_front, bar_clips, one_range;
    for (int run = 0; run < runs; ++run) {
      {
        Library library = fresh_library(folder, count);
        const auto puts = ranges_of(library.vod, count);
        appended.push_back(timed([&] {
          must(put_items_in_edit(library.db, library.edit, puts, {false, std::nullopt}), "put at the end");
        }));
      }
      {
        Library library = fresh_library(folder, count);
        const auto puts = ranges_of(library.vod, count);
        in_front.push_back(timed([&] {
          must(put_items_in_edit(library.db, library.edit, puts, {false, 0}), "put in front");
        }));
      }
      {
        Library library = fresh_library(folder, count);
        std::vector<std::pair<double, double>> ranges;
        for (const Put& put : ranges_of(library.vod, count)) ranges.emplace_back(put.start, put.end);
        bar_clips.push_back(timed([&] { must(bar_clips_of(library, ranges), "make bar clips"); }));
      }
      {
        Library library = fresh_library(folder, count);
        const std::vector<std::pair<double, double>> copies(count, {100, 105});
        one_range.push_back(timed([&] { must(bar_clips_of(library, copies), "make bar clips"); }));
      }
    }
    std::printf("%-30s %8zu %12s\n", "put_in_edit, appended", count,
                fixed_decimal(median(appended), 3).c_str());
    std::printf("%-30s %8zu %12s\n", "put_in_edit, at the front", count,
                fixed_decimal(median(in_front), 3).c_str());
    std::printf("%-30s %8zu %12s\n", "add_clips", count, fixed_decimal(median(bar_clips), 3).c_str());
    std::printf("%-30s %8zu %12s\n", "add_clips, one range repeated", count,
                fixed_decimal(median(one_range), 3).c_str());
  }
  fs::remove_all(folder);
  return 0;
}
