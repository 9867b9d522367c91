// Times putting many ranges of one VOD into an edit in one put, as the
// page's drag of a long selection does: appended after the edit's pieces,
// and at the front of them (every earlier piece moves back), for 1,000 and
// 10,000 ranges; and the same ranges made into bar clips of the VOD, as
// `add_clips` makes them. Each figure is the median of the runs, each run on
// a fresh edit of 100 pieces in a library of its own.
//
// Then the commands as the page calls them, through the command dispatcher:
// `put_in_edit` with 4,000 ranges appended (beside the core put of the same
// ranges) and `add_edit_clips` with 16,000 copies of one range of the edit,
// each with how long the library's write lock was held (a thread that tries
// the lock all along measures the longest it was taken), medians and p99 of
// the runs, and a digest of each answer.
//
//   put_in_edit_bench [runs = 3]

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/synthetic_library.h"
#include "core/bars/range_clips.h"
#include "core/base/number_text.h"
#include "core/edits/put_into_edit.h"
#include "core/store/library_db.h"
#include "core/store/row_reader.h"
#include "core/vods/new_clip_row.h"
#include "core/vods/vod_rows.h"
#include "desktop/app_core/core_state.h"
#include "desktop/clips/clip_commands.h"
#include "desktop/commands/registry.h"
#include "desktop/commands/testing/answer_of.h"
#include "desktop/edits/edit_commands.h"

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

// FNV-1a, stable from build to build.
uint64_t digest_of(const std::string& text) {
  uint64_t hash = 14695981039346656037ULL;
  for (const unsigned char c : text) hash = (hash ^ c) * 1099511628211ULL;
  return hash;
}

// The nearest-rank quantile.
double quantile(std::vector<double> values, double q) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(q * values.size()))];
}

// The longest time the mutex stayed taken by others while `run` ran, seen
// by a thread that tries it every few microseconds.
template <typename Run>
double longest_hold(std::mutex& mutex, Run&& run) {
  std::atomic<bool> done = false;
  double longest = 0;
  std::thread probe([&] {
    std::optional<Clock::time_point> since;
    while (!done.load()) {
      if (mutex.try_lock()) {
        mutex.unlock();
        if (since) longest = std::max(longest, std::chrono::duration<double>(Clock::now() - *since).count());
        since.reset();
      } else if (!since) {
        since = Clock::now();
      }
      std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
    if (since) longest = std::max(longest, std::chrono::duration<double>(Clock::now() - *since).count());
  });
  run();
  done = true;
  probe.join();
  return longest;
}

struct CommandRun {
  double seconds = 0;
  double held = 0;
  std::string answer;
};

// One command on a library of its own as the page calls it: the program's
// core state over the library's connections, the call dispatched and waited for.
CommandRun run_command(Library library, const std::string& name, const nlohmann::json& args) {
  const LibraryPaths paths = library.db.paths;
  ManagedState state;
  auto core =
      std::make_shared<CoreState>(paths, std::move(library.db), must(open_library(paths), "open a reader"),
                                  must(open_library(paths), "open a search reader"));
  state.manage(core);
  CommandRegistry registry;
  register_piece_commands(registry);
  register_clip_adding_commands(registry);
  CommandDispatcher dispatcher(registry, CommandEnv{&state, nullptr, nullptr, nullptr});
  const nlohmann::json payload = nlohmann::json::parse(args.dump());  // as text, as the page sends it
  CommandRun out;
  const auto start = Clock::now();
  out.held = longest_hold(core->library.mutex, [&] {
    Answer answer = testing::dispatched_answer(dispatcher, name, payload);
    out.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (answer.kind == Answer::Kind::error) {
      std::fprintf(stderr, "put_in_edit_bench: %s: %s\n", name.c_str(), answer.bytes.c_str());
      std::exit(1);
    }
    out.answer = std::move(answer.bytes);
  });
  return out;
}

void print_command(const char* what, size_t count, const std::vector<CommandRun>& runs) {
  std::vector<double> seconds, held;
  for (const CommandRun& run : runs) {
    seconds.push_back(run.seconds * 1000);
    held.push_back(run.held * 1000);
  }
  bool same = true;
  for (const CommandRun& run : runs) same = same && run.answer == runs.front().answer;
  std::printf("%-30s %8zu %9s %9s %11s %11s %11zu %016llx%s\n", what, count,
              fixed_decimal(quantile(seconds, 0.5), 1).c_str(),
              fixed_decimal(quantile(seconds, 0.99), 1).c_str(),
              fixed_decimal(quantile(held, 0.5), 1).c_str(), fixed_decimal(quantile(held, 0.99), 1).c_str(),
              runs.front().answer.size(), static_cast<unsigned long long>(digest_of(runs.front().answer)),
              same ? "" : " (answers differ between runs)");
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

  constexpr size_t PUT_RANGES = 4000, COPIES = 16000;
  std::vector<double> core_put;
  std::vector<CommandRun> puts, copies;
  for (int run = 0; run < runs; ++run) {
    {
      Library library = fresh_library(folder, PUT_RANGES);
      const auto ranges = ranges_of(library.vod, PUT_RANGES);
      core_put.push_back(timed([&] {
                           must(put_items_in_edit(library.db, library.edit, ranges, {false, std::nullopt}),
                                "put at the end");
                         }) *
                         1000);
    }
    {
      Library library = fresh_library(folder, PUT_RANGES);
      nlohmann::json items = nlohmann::json::array();
      for (const Put& put : ranges_of(library.vod, PUT_RANGES)) {
        nlohmann::json item = {
            {"kind", "range"}, {"vodId", put.vod_id}, {"start", put.start}, {"end", put.end}};
        item["title"] = put.title.value_or("");
        items.push_back(std::move(item));
      }
      const nlohmann::json args = {{"editId", library.edit}, {"items", items}, {"bar", false}};
      puts.push_back(run_command(std::move(library), "put_in_edit", args));
    }
    {
      Library library = fresh_library(folder, PUT_RANGES);
      const nlohmann::json ranges(COPIES, nlohmann::json::array({1.25, 3.75}));
      const nlohmann::json args = {{"editId", library.edit}, {"ranges", ranges}};
      copies.push_back(run_command(std::move(library), "add_edit_clips", args));
    }
  }
  std::printf("\n%-30s %8s %9s %9s %11s %11s %11s %16s\n", "command", "ranges", "p50 ms", "p99 ms",
              "held p50 ms", "held p99 ms", "answer", "answer digest");
  print_command("put_in_edit, appended", PUT_RANGES, puts);
  print_command("add_edit_clips, one range", COPIES, copies);
  std::printf("core put of the same %zu ranges: p50 %s ms, p99 %s ms\n", PUT_RANGES,
              fixed_decimal(quantile(core_put, 0.5), 1).c_str(),
              fixed_decimal(quantile(core_put, 0.99), 1).c_str());
  fs::remove_all(folder);
  return 0;
}
