// The YouTube chat run with a stand-in yt-dlp in a bin folder that plays a
// replay file line by line: rows are stored while it runs, a stop ends its
// process tree, a VOD without a replay has no chat, and a failure gives the
// downloader's sentence.

#include "core/chat_download/youtube_chat_run.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "core/testing/proc_scan.h"
#include "core/testing/scoped_env.h"
#include "core/vods/testing/row_fixture.h"
#include "core/vods/vod_rows.h"

namespace wq {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Plays replay.jsonl (beside it) into "{-o}.live_chat.json.part" a line at a
// time, then renames it; what it does depends on the link's last word.
constexpr const char* kStandIn = R"(#!/usr/bin/env python3
import os, subprocess, sys, time
args = sys.argv[1:]
base = args[args.index('-o') + 1].replace('%%', '%')
mode = args[-1].rsplit('/', 1)[-1]
here = os.path.dirname(os.path.abspath(__file__))
if mode == 'fail':
    sys.stderr.write('ERROR: [youtube] abc: Private video. Sign in if you\'ve been granted access\n')
    sys.exit(1)
if mode == 'none':
    sys.exit(0)
lines = open(os.path.join(here, 'replay.jsonl')).read().splitlines()
part = base + '.live_chat.json.part'
with open(part, 'w') as out:
    if mode == 'hang':
        child = subprocess.Popen(['sleep', '1000'])
        open(os.path.join(here, 'pids'), 'w').write('%d %d' % (os.getpid(), child.pid))
    for index, line in enumerate(lines):
        last = index == len(lines) - 1
        out.write(line + ('' if last and mode == 'unfinished' else '\n'))
        out.flush()
        time.sleep(0.3 if mode in ('grow', 'hang') else 0)
    while mode == 'grow' and not os.path.exists(base + '.go'):
        time.sleep(0.05)
    while mode == 'hang':
        time.sleep(1)
os.rename(part, base + '.live_chat.json')
)";

std::string replay_line(int i) {
  const nlohmann::json item = {
      {"liveChatTextMessageRenderer",
       {{"message", {{"runs", nlohmann::json::array({{{"text", "line " + std::to_string(i)}}})}}},
        {"authorName", {{"simpleText", "viewer"}}},
        {"timestampUsec", std::to_string(1'700'000'000'000'000LL + i * 1'000'000LL)}}}};
  return nlohmann::json{{"replayChatItemAction",
                         {{"videoOffsetTimeMsec", std::to_string(i * 1000)},
                          {"actions", {{{"addChatItemAction", {{"item", item}}}}}}}}}
      .dump();
}

class YoutubeChatRun : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::write_file(bin / "yt-dlp", kStandIn, true);
    std::string replay;
    // Twelve lines run from 0 to 11 seconds, which the row counts and the last progress value
    // below rely on.
    for (int i = 0; i < 12; ++i) replay += replay_line(i) + "\n";
    testing::write_file(bin / "replay.jsonl", replay);
  }

  int64_t add_vod(const std::string& mode) {
    VodInfo info = testing::sample_vod_info(mode, 100.0);
    info.platform = "youtube";
    info.url = "https://www.youtube.com/watch/" + mode;
    return insert_vod(info, library.db()).value();
  }

  ChatOutcome run(int64_t id, std::atomic<bool>& stop) {
    // The callback counts into saves, which a test's helper thread polls while the run goes on;
    // hence the atomic.
    ChatStore store{id, handle_of(writer), {}, [this] { ++saves; }};
    const VodRecord vod = get_vod(library.db(), id).value().value();
    return run_youtube_chat(
        vod, store, stop, [this](double f) { reported.push_back(f); }, locate_ytdlp(bin), work);
  }
  ChatOutcome run(int64_t id) {
    std::atomic<bool> stop{false};
    return run(id, stop);
  }
  int64_t stored(int64_t id) { return library.scalar("SELECT count(*) FROM chat WHERE vod_id = ?1", id); }
  // Looks for both names, since a run can end before or after the rename.
  bool replay_left() {
    return fs::exists(work.string() + ".live_chat.json") ||
           fs::exists(work.string() + ".live_chat.json.part");
  }

  testing::TempDir folder;
  fs::path bin = folder / "bin";
  fs::path work = folder / "work 100%" / "chat-7";
  testing::RowLibrary library;
  LockedLibrary writer{library.open_again()};
  std::atomic<int> saves{0};
  std::vector<double> reported;
};

TEST_F(YoutubeChatRun, StoresTheReplayWhileYtDlpRuns) {
  const int64_t id = add_vod("grow");
  // This row must be gone afterwards, because the first line of a new replay clears the VOD's old
  // chat.
  library.exec("INSERT INTO chat (vod_id, time, author, text, parts) VALUES (?1, 1, 'old', 'old', '[]')", id);
  // A stale replay of an earlier run is never read.
  testing::write_file(work.string() + ".live_chat.json", replay_line(99) + "\n");
  std::atomic<bool> stop{false};
  std::thread releaser([&] {
    // yt-dlp waits for this file, so rows stored before it are stored while it runs.
    testing::eventually([&] { return saves > 0; }, 120s);
    testing::write_file(work.string() + ".go", "");
  });
  const auto outcome = run(id, stop);
  releaser.join();
  ASSERT_TRUE(outcome) << outcome.error().text();
  EXPECT_EQ(*outcome, ChatHandled::handled);
  // At 0.3 seconds a line the replay takes about 3.6 seconds to write, longer than the reader's
  // one-second save interval, so a save falls within the download.
  EXPECT_GE(saves.load(), 2);
  EXPECT_EQ(stored(id), 12);
  EXPECT_EQ(library.scalar("SELECT count(*) FROM chat WHERE vod_id = ?1 AND author = 'old'", id), 0);
  EXPECT_FALSE(replay_left());
  // The last message is at 11 seconds of a 100-second video, so 11 / 100 = 0.11.
  EXPECT_EQ(reported.back(), 0.11);
}

// Eleven lines end with a line feed and the twelfth doesn't; it is stored only if the read after
// yt-dlp's exit takes what is left in the reader.
TEST_F(YoutubeChatRun, ALastLineWithoutItsLineFeedIsRead) {
  const int64_t id = add_vod("unfinished");
  ASSERT_EQ(run(id), ChatHandled::handled);
  EXPECT_EQ(stored(id), 12);
}

TEST_F(YoutubeChatRun, AStopEndsYtDlpsTree) {
  const int64_t id = add_vod("hang");
  std::atomic<bool> stop{false};
  std::thread stopper([&] {
    // Waiting for a save before stopping guarantees there are rows to find afterwards.
    testing::eventually([&] { return saves > 0; }, 120s);
    stop = true;
  });
  const auto outcome = run(id, stop);
  stopper.join();
  ASSERT_FALSE(outcome);
  EXPECT_TRUE(outcome.error().is_canceled());
  EXPECT_GT(stored(id), 0);  // what was stored stays
  std::ifstream pids(bin / "pids");
  pid_t ytdlp = 0, grandchild = 0;
  pids >> ytdlp >> grandchild;
  // Makes sure the pid file was really read; with zeros the check below would prove nothing.
  ASSERT_GT(grandchild, 0);
  // Polls, because a killed process may take a moment to disappear.
  EXPECT_TRUE(testing::eventually(
      [&] { return !testing::process_alive(ytdlp) && !testing::process_alive(grandchild); }));
  EXPECT_FALSE(replay_left());
}

TEST_F(YoutubeChatRun, NoReplayNoChatAndFailuresSaySo) {
  const int64_t none = add_vod("none");
  library.exec("INSERT INTO chat (vod_id, time, author, text, parts) VALUES (?1, 1, 'kept', 'x', '[]')",
               none);
  ASSERT_EQ(run(none), ChatHandled::not_handled);
  EXPECT_EQ(stored(none), 1);  // nothing deleted

  const auto failed = run(add_vod("fail"));
  ASSERT_FALSE(failed);
  EXPECT_FALSE(failed.error().is_canceled());
  EXPECT_NE(failed.error().text().find("private"), std::string::npos) << failed.error().text();

  std::atomic<bool> stop{false};
  ChatStore store{none, handle_of(writer), {}, {}};
  // Without a tool the run returns before it creates a folder or starts a process, so the empty
  // progress callback is never called.
  const auto missing =
      run_youtube_chat(get_vod(library.db(), none).value().value(), store, stop, {}, std::nullopt, work);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "The video downloader isn't installed yet.");
}

}  // namespace
}  // namespace wq
