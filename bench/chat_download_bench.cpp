// The chat download of a four-hour Twitch VOD of a million comments (pages
// of 100, four slices) from a loopback stand-in for Twitch, through the real
// chat store into a fresh library, beside the bare insert of the same rows
// (insert_chat_messages in 500-row transactions) into another fresh library.
// Prints both rates and their ratio, the download's growth of anonymous
// memory per message and its number of progress events.
//
//   chat_download_bench [comments = 1000000] [folder]
//
// The stand-in runs in a child process, so its copy of the comments is not
// counted in this process's memory.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "bench/synthetic_library.h"
#include "core/base/json_text.h"
#include "core/base/number_text.h"
#include "core/chat/chat_rows.h"
#include "core/chat_download/chat_job.h"
#include "core/chat_download/sliced_download.h"
#include "core/chat_download/testing/chat_sites.h"
#include "core/chat_download/twitch_comments.h"
#include "core/store/transaction_scope.h"
#include "core/vods/vod_rows.h"

namespace {

using namespace wq;
using namespace wq::bench;

constexpr double kHours = 4;
constexpr const char* kVideo = "271828";

// The comments, one after another: words of the library benchmark's
// dictionary, now and then an emote, a cheer or a subscription notice.
class CommentMaker {
 public:
  explicit CommentMaker(long count) : count_(count) {}

  // The edge of comment i, as Twitch's page writes it.
  std::pair<double, std::string> next() {
    const long i = made_++;
    const double offset = static_cast<double>(i) * kHours * 3600 / static_cast<double>(count_);
    const std::string author = "viewer" + std::to_string(random_() % 5000);
    std::string text;
    for (int w = 1 + static_cast<int>(random_() % 6); w > 0; --w)
      text += (text.empty() ? "" : " ") + pick_word(random_);
    if (i % 150 == 7) text = "Cheer100 " + text;
    if (i % 200 == 11) text = author + " subscribed at Tier 1. They've subscribed for 5 months!";
    std::string edge = R"({"node":{"id":"c)" + std::to_string(i) + R"(","contentOffsetSeconds":)";
    append_json_double(edge, offset);
    edge += R"(,"createdAt":"2024-03-01T12:00:00Z","commenter":{"displayName":)";
    append_json_string(edge, author);
    edge += R"(},"message":{"userColor":"#1E90FF","fragments":[{"text":)";
    append_json_string(edge, text);
    edge += R"(,"emote":null})";
    if (i % 10 == 3) edge += R"(,{"text":" Kappa","emote":{"emoteID":"25"}})";
    edge += "]}}}";
    return {offset, std::move(edge)};
  }

 private:
  long count_;
  long made_ = 0;
  std::mt19937 random_{7};
};

long status_kib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (!line.starts_with(field)) continue;
    long kib = 0;
    const auto digits = line.find_first_of("0123456789");
    std::from_chars(line.data() + digits, line.data() + line.size(), kib);
    return kib;
  }
  return 0;
}

// Serves the comments from a child process; answers its port and its id.
std::pair<int, pid_t> start_stand_in(long count) {
  int ports[2];
  if (::pipe(ports) != 0) std::exit(1);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ports[0]);
    testing::FixtureHttpServer server;
    testing::ChatSites sites(server);
    CommentMaker maker(count);
    std::vector<std::pair<double, std::string>> edges;
    edges.reserve(static_cast<size_t>(count));
    for (long i = 0; i < count; ++i) edges.push_back(maker.next());
    sites.add_twitch_video(kVideo, std::move(edges));
    const int port = server.port();
    if (::write(ports[1], &port, sizeof port) != sizeof port) std::_Exit(1);
    ::close(ports[1]);
    ::pause();  // until the parent ends it
    std::_Exit(0);
  }
  ::close(ports[1]);
  int port = 0;
  if (::read(ports[0], &port, sizeof port) != sizeof port) die("start the stand-in", Error("it ended early"));
  ::close(ports[0]);
  return {port, child};
}

class CountingEvents final : public EventSink {
 public:
  void emit(std::string_view name, const nlohmann::ordered_json&) override {
    if (name == "chat-progress") ++progress;
  }
  std::atomic<long> progress{0};
};

int64_t add_video(LibraryDb& db) {
  VodInfo info;
  info.platform = "twitch";
  info.platform_id = std::string("v") + kVideo;
  info.url = std::string("https://www.twitch.tv/videos/") + kVideo;
  info.title = "Four hours";
  info.duration = kHours * 3600;
  return must(insert_vod(info, db), "insert the VOD");
}

}  // namespace

int main(int argc, char** argv) {
  const long count = argc > 1 ? std::atol(argv[1]) : 1'000'000;
  const std::filesystem::path folder = argc > 2
                                           ? std::filesystem::path(argv[2])
                                           : std::filesystem::temp_directory_path() / "wrenquill-chat-bench";
  for (const char* name :
       {"ALL_PROXY", "all_proxy", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"})
    ::unsetenv(name);
  std::filesystem::remove_all(folder);

  const auto [port, stand_in] = start_stand_in(count);
  set_endpoints(testing::loopback_endpoints("http://127.0.0.1:" + std::to_string(port)));

  // The download, through the chat store on a fresh library.
  LockedLibrary downloaded(must(open_library(bench_library_paths(folder / "download")), "open a library"));
  const int64_t vod_id = add_video(downloaded.db);
  const VodRecord vod = must(get_vod(downloaded.db, vod_id), "read the VOD").value();
  CountingEvents events;
  ChatStore store{vod_id, handle_of(downloaded), {}, {}};
  ChatProgressReporter reporter(events, vod_id);
  std::atomic<bool> stop{false};
  // Anonymous memory only: the library's file is mapped into the process, and
  // its pages (the system's file cache) count in the resident size as it grows.
  const long rss_before = status_kib("RssAnon:");
  std::atomic<long> peak{rss_before};
  std::atomic<bool> measuring{true};
  std::thread sampler([&] {
    while (measuring) {
      peak = std::max(peak.load(), status_kib("RssAnon:"));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  const auto download_start = Clock::now();
  const ChatOutcome outcome = download_twitch_chat(vod, store, stop, [&](double f) { reporter(f); });
  const double download_seconds = seconds_since(download_start);
  measuring = false;
  sampler.join();
  ::kill(stand_in, SIGKILL);
  ::waitpid(stand_in, nullptr, 0);
  if (!outcome) die("download the chat", outcome.error());
  const long stored = downloaded.db.conn.query_int64("SELECT count(*) FROM chat")->value_or(0);

  // The bare insert of the same rows, read from the same edges.
  LibraryDb bare = must(open_library(bench_library_paths(folder / "insert")), "open a library");
  const int64_t bare_vod = add_video(bare);
  const TwitchCommentReading reading{default_cheer_prefixes(), endpoints().twitch_emotes};
  CommentMaker maker(count);
  double insert_seconds = 0;
  for (long done = 0; done < count;) {
    std::vector<ChatMessage> rows;
    for (; rows.size() < 500 && done < count; ++done) {
      auto comment = twitch_comment(nlohmann::json::parse(maker.next().second), reading);
      rows.push_back(std::move(comment->message));
    }
    const auto start = Clock::now();
    must(in_transaction(bare.conn, sql::TransactionKind::immediate,
                        [&] { return insert_chat_messages(bare, bare_vod, rows); }),
         "insert chat");
    insert_seconds += seconds_since(start);
  }

  const double download_rate = static_cast<double>(stored) / download_seconds;
  const double insert_rate = static_cast<double>(count) / insert_seconds;
  std::printf("comments              %ld (stored %ld)\n", count, stored);
  std::printf("download              %s s, %s messages/s\n", fixed_decimal(download_seconds, 2).c_str(),
              fixed_decimal(download_rate, 0).c_str());
  std::printf("bare insert           %s s, %s messages/s\n", fixed_decimal(insert_seconds, 2).c_str(),
              fixed_decimal(insert_rate, 0).c_str());
  std::printf("download / insert     %s (goal >= 0.8)\n",
              fixed_decimal(download_rate / insert_rate, 2).c_str());
  std::printf(
      "memory growth         %.1f bytes/message (anonymous memory's peak %ld KiB over %ld KiB; goal < 100)\n",
      static_cast<double>(peak - rss_before) * 1024 / static_cast<double>(count), peak.load(), rss_before);
  std::printf("progress events       %ld (goal <= 101)\n", events.progress.load());
  std::filesystem::remove_all(folder);
  return stored == count ? 0 : 1;
}
