// Times the chat windows of an edit asked for many ranges in one call, as a
// page that asks for every window of a long timeline at once does: edits of
// 200 and of 2,000 pieces of a one-hour VOD with two messages a second,
// every piece with a struck stretch, and 100 / 1,000 windows (the most one
// call reads) spread over the edit's timeline (some past its end, some
// overlapping): of 4 s, and of 1,000 s with 50 messages listed or only
// counted. Each figure is the median of the runs; the digest of the
// answer's JSON is printed beside it, which speed work must leave as it was.
//
//   edit_chat_windows_bench [runs = 3] [most ranges = 1000]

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
#include "core/chat/chat_rows.h"
#include "core/chat/chat_views.h"
#include "core/edits/edit_chat.h"
#include "core/edits/put_into_edit.h"
#include "core/store/library_db.h"
#include "core/vods/new_clip_row.h"
#include "core/vods/vod_rows.h"

namespace {

using namespace wq;
using namespace wq::bench;
namespace fs = std::filesystem;

constexpr double VOD_SECONDS = 3600;

// FNV-1a, stable from build to build.
uint64_t digest_of(const std::string& text) {
  uint64_t hash = 14695981039346656037ULL;
  for (const unsigned char c : text) hash = (hash ^ c) * 1099511628211ULL;
  return hash;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

struct Edit {
  int64_t id = 0;
  double length = 0;  // of its timeline
};

struct Library {
  LibraryDb db;
  int64_t vod = 0;
};

// Pieces of 30 s taken from all over the VOD, some playing the same moments
// as others, each with 10 s of it struck out.
Edit make_edit(Library& library, int pieces) {
  const int64_t id = must(new_clip_row(library.db.conn, "Edit", std::nullopt), "make an edit");
  std::vector<Put> puts;
  for (int i = 0; i < pieces; ++i) {
    const double start = static_cast<double>((i * 577) % 3500);
    puts.push_back(Put{Put::Kind::range, library.vod, start, start + 30, "piece", 0, 0, 0});
  }
  must(put_items_in_edit(library.db, id, puts, {}), "put the edit's pieces");
  must(library.db.conn.run("UPDATE items SET struck = '[[' || (start + 7056000000) || ',' || "
                           "(start + 14112000000) || ']]' WHERE kind = 'piece' AND clip_id = " +
                           std::to_string(id)),
       "strike a stretch of each piece");
  return Edit{id, pieces * 20.0};
}

Library fill_library(const fs::path& folder) {
  fs::remove_all(folder);
  Library library{must(open_library(bench_library_paths(folder)), "open a library")};
  VodInfo info;
  info.platform = "twitch";
  info.platform_id = "1";
  info.url = "https://www.twitch.tv/videos/1";
  info.title = "Long stream";
  info.duration = VOD_SECONDS;
  library.vod = must(insert_vod(info, library.db), "insert a VOD");
  std::vector<ChatMessage> messages;
  for (int i = 0; i < static_cast<int>(VOD_SECONDS) * 2; ++i) {
    ChatMessage message;
    message.time = i * 0.5;
    message.author = "viewer" + std::to_string(i % 97);
    message.parts = {ChatPart::text_part("message " + std::to_string(i))};
    messages.push_back(std::move(message));
  }
  must(library.db.conn.run("BEGIN"), "begin");
  must(insert_chat_messages(library.db, library.vod, messages), "store the chat");
  must(library.db.conn.run("COMMIT"), "commit");
  return library;
}

// Windows of `width` seconds spread over the timeline and a little past its
// end, in no order.
std::vector<std::pair<double, double>> ranges_of(size_t count, double length, double width) {
  std::vector<std::pair<double, double>> ranges;
  for (size_t i = 0; i < count; ++i) {
    const double start = static_cast<double>((i * 7919) % static_cast<size_t>(length * 1.05 * 10)) / 10;
    ranges.emplace_back(start, start + width);
  }
  return ranges;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const size_t most = argc > 2 ? static_cast<size_t>(std::max(1, std::atoi(argv[2]))) : MAX_CHAT_WINDOWS;
  const fs::path folder =
      fs::temp_directory_path() / ("wrenquill-edit-chat-bench-" + std::to_string(::getpid()));
  Library library = fill_library(folder);
  const Edit edit = make_edit(library, 200);
  const Edit long_edit = make_edit(library, 2000);
  std::printf("%-34s %8s %12s %18s\n", "what", "ranges", "median s", "answer digest");
  struct Series {
    const char* what;
    const Edit& edit;
    double width;
    uint64_t cap;
  };
  const Series series[] = {
      {"4 s windows, cap 50", edit, 4, 50},
      {"4 s windows, 2,000 pieces", long_edit, 4, 50},
      {"1,000 s windows, cap 50", edit, 1000, 50},
      {"1,000 s windows, counts only", edit, 1000, 0},
  };
  for (const Series& one : series) {
    for (const size_t count : {size_t{100}, MAX_CHAT_WINDOWS}) {
      if (count > most) break;
      const auto ranges = ranges_of(count, one.edit.length, one.width);
      std::vector<double> times;
      uint64_t digest = 0;
      for (int run = 0; run < runs; ++run) {
        const auto start = Clock::now();
        const LockedRead locked = [&](const std::function<Result<void>(LibraryDb&)>& step) {
          return step(library.db);
        };
        const auto windows =
            must(chat_windows_of_edit(locked, one.edit.id, ranges, one.cap), "read the windows");
        times.push_back(seconds_since(start));
        digest = digest_of(chat_windows_json(windows).dump());
      }
      std::printf("%-34s %8zu %12s %18llx\n", one.what, count, fixed_decimal(median(times), 3).c_str(),
                  static_cast<unsigned long long>(digest));
      std::fflush(stdout);
    }
  }
  fs::remove_all(folder);
  return 0;
}
