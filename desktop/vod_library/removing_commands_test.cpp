// Removing VODs through the command dispatcher on a real library: the VOD
// leaves the list at once; without its video it goes to the background erase
// (row kept, marked gone, once erased); with its video its text rows and files
// go at once; a VOD whose stretch an edit uses and can't be kept is not
// stripped of its media unless the page says "anyway".

#include "desktop/vod_library/removing_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <utility>
#include <vector>

#include "core/chat_download/testing/chat_sites.h"
#include "core/media/peaks.h"
#include "core/store/paths.h"
#include "core/testing/proc_scan.h"
#include "core/testing/scoped_env.h"
#include "core/vods/new_clip_row.h"
#include "core/vods/vod_rows.h"
#include "desktop/chat/chat_job_thread.h"
#include "desktop/vod_library/testing/vod_library_commands.h"

namespace wq {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

class RemovingCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    commands.core->queue_erase.with([&](std::function<void(int64_t, bool)>& queue) {
      queue = [this](int64_t vod_id, bool keep_row) { queued.emplace_back(vod_id, keep_row); };
    });
  }

  // A listed VOD with three transcript lines and a peaks file.
  int64_t vod_with_lines(const std::string& id) {
    VodInfo info;
    info.platform = "twitch";
    info.platform_id = id;
    info.url = "https://www.twitch.tv/videos/" + id;
    info.title = "Stream " + id;
    info.duration = 600.0;
    auto vod = insert_vod(info, commands.db());
    if (!vod) ADD_FAILURE() << vod.error().text();
    for (int line = 0; line < 3; ++line)
      EXPECT_TRUE(commands.db().conn.run(
          "INSERT INTO segments (vod_id, start, end, text, words) VALUES (?1, ?2, ?2 + 1, 'line', '[]')",
          *vod, line));
    testing::touch(peaks_path(peaks_dir(commands.paths().root), *vod));
    return *vod;
  }
  int64_t count(const std::string& sql, int64_t vod) {
    return commands.db().conn.query_int64(sql, vod)->value_or(-1);
  }
  std::vector<int64_t> listed() {
    std::vector<int64_t> ids;
    for (const json& vod : commands.json("list_vods")) ids.push_back(vod["id"]);
    return ids;
  }
  std::vector<int64_t> removed_events() {
    std::vector<int64_t> ids;
    for (const auto& event : commands.events.events())
      if (event.name == "vod-removed") ids.push_back(event.payload);
    return ids;
  }

  testing::VodLibraryCommands commands;
  std::vector<std::pair<int64_t, bool>> queued;
};

TEST_F(RemovingCommandsTest, ARemovedVodLeavesTheListAndWaitsForTheBackgroundErase) {
  const int64_t kept = vod_with_lines("1");
  const int64_t removed = vod_with_lines("2");
  // Its chat download, running, is told to stop.
  const auto chat_stop = commands.core->chat_job.start_running(removed);
  EXPECT_EQ(commands.call("delete_vod", {{"id", removed}}), "null");
  EXPECT_TRUE(chat_stop->load());
  EXPECT_EQ(listed(), std::vector<int64_t>{kept});
  EXPECT_EQ(removed_events(), std::vector<int64_t>{removed});
  EXPECT_EQ(queued, (std::vector<std::pair<int64_t, bool>>{{removed, true}}));
  // The erase does the rest: the lines and the peaks are still there.
  EXPECT_EQ(count("SELECT count(*) FROM segments WHERE vod_id = ?1", removed), 3);
  EXPECT_TRUE(fs::exists(peaks_path(peaks_dir(commands.paths().root), removed)));

  // An id without a VOD: nothing to do, but the page still hears of it.
  EXPECT_EQ(commands.call("delete_vod", {{"id", 77}, {"deleteVideo", nullptr}}), "null");
  EXPECT_EQ(removed_events(), (std::vector<int64_t>{removed, 77}));
}

TEST_F(RemovingCommandsTest, WithItsVideoAVodsLinesFilesAndRowGoAtOnce) {
  const int64_t vod = vod_with_lines("3");
  EXPECT_EQ(commands.call("delete_vod", {{"id", vod}, {"deleteVideo", true}}), "null");
  EXPECT_EQ(count("SELECT count(*) FROM vods WHERE id = ?1", vod), 0);
  EXPECT_EQ(count("SELECT count(*) FROM segments WHERE vod_id = ?1", vod), 0);
  EXPECT_FALSE(fs::exists(peaks_path(peaks_dir(commands.paths().root), vod)));
  EXPECT_TRUE(queued.empty());
  EXPECT_EQ(removed_events(), std::vector<int64_t>{vod});
}

TEST_F(RemovingCommandsTest, AVodThatAnEditUsesKeepsItsMediaUnlessRemovedAnyway) {
  const int64_t vod = vod_with_lines("4");
  auto edit = new_clip_row(commands.db().conn, "Best bits", std::nullopt);
  ASSERT_TRUE(edit);
  ASSERT_TRUE(commands.db().conn.run(
      "INSERT INTO items (clip_id, position, kind, vod_id, start, end) VALUES (?1, 0, 'piece', ?2, 0, NULL)",
      *edit, vod));

  // Its stretch can't become media of its own (the piece plays to the VOD's
  // end): the page hears why and nothing is removed.
  EXPECT_EQ(commands.json("delete_vod", {{"id", vod}, {"deleteVideo", true}}), "A piece without an end.");
  EXPECT_EQ(listed(), std::vector<int64_t>{vod});
  EXPECT_TRUE(removed_events().empty());

  // Removed from the library only, the VOD stays for the edit: no erase.
  EXPECT_EQ(commands.call("delete_vod", {{"id", vod}}), "null");
  EXPECT_TRUE(listed().empty());
  EXPECT_TRUE(queued.empty());
  EXPECT_EQ(count("SELECT count(*) FROM segments WHERE vod_id = ?1", vod), 3);

  // Anyway: its lines go, its row stays marked gone for the edit's piece.
  EXPECT_EQ(commands.call("delete_vod", {{"id", vod}, {"deleteVideo", true}, {"anyway", true}}), "null");
  EXPECT_EQ(count("SELECT count(*) FROM segments WHERE vod_id = ?1", vod), 0);
  EXPECT_EQ(count("SELECT gone FROM vods WHERE id = ?1", vod), 1);
}

TEST_F(RemovingCommandsTest, TheClipsOnAVodsBarGoWithItsFilesAndHistory) {
  const int64_t vod = vod_with_lines("5");
  const int64_t whole = count("SELECT id FROM clips WHERE whole_of = ?1", vod);
  auto clip = new_clip_row(commands.db().conn, "A clip", whole);
  ASSERT_TRUE(clip);
  ASSERT_TRUE(
      commands.db().conn.run("INSERT INTO items (clip_id, position, kind, vod_id, start, end) VALUES (?1, 0, "
                             "'piece', ?2, 0, 705600000)",
                             *clip, vod));
  ASSERT_TRUE(commands.db().conn.run(
      "UPDATE renders SET status = 'ready', file_ext = 'mp4', make = 1 WHERE clip_id = ?1", *clip));
  const fs::path render = clips_dir(commands.paths().root) / (std::to_string(*clip) + "-1.mp4");
  testing::write_file(render, "render");
  testing::write_file(clip_thumb_path(commands.paths().root, *clip), "picture");
  commands.core->jobs.clips.queue_job(*clip);
  commands.core->history.undo[Doc{Doc::Kind::vod, vod}].push_back({});

  EXPECT_EQ(commands.call("delete_vod", {{"id", vod}}), "null");
  EXPECT_FALSE(fs::exists(render));
  EXPECT_FALSE(fs::exists(clip_thumb_path(commands.paths().root, *clip)));
  EXPECT_TRUE(commands.core->jobs.clips.snapshot().second.empty());
  EXPECT_FALSE(commands.core->history.undo.contains(Doc{Doc::Kind::vod, vod}));
  EXPECT_TRUE(commands.core->jobs.deleting_vods.value.empty());
  bool removed = false;
  for (const auto& event : commands.events.events())
    removed = removed || (event.name == "clip-removed" && event.payload == *clip);
  EXPECT_TRUE(removed);
}

// A VOD whose chat answer trickles in, removed with its video while the chat
// job waits on it: the job lets go of that request at once (long before the
// whole answer could arrive), nothing of the VOD comes back, and the next
// VOD's chat downloads meanwhile. Each case trickles another of the
// downloads' requests: a clip's lookup, the cheer words, a comments page.
TEST(DeletingAVodWhoseChatTrickles, StopsItsRequestAndTheNextVodsChatComes) {
  struct Case {
    const char* name;
    const char* platform_id;
    // What the trickled request's body holds.
    std::vector<std::string> asks;
  };
  const std::vector<Case> cases = {
      {"clip lookup", "TrickleClip", {"clip(slug", "TrickleClip"}},
      {"cheer words", "v314", {"cheerConfig", "314"}},
      {"comments page", "v314", {"comments", "314"}},
  };
  for (const Case& trickled : cases) {
    SCOPED_TRACE(trickled.name);
    testing::ScopedNoProxy no_proxy;
    testing::FixtureHttpServer server;
    testing::ChatSites sites{server};
    std::vector<json> edges;
    for (int i = 0; i < 12; ++i)
      edges.push_back(
          testing::twitch_edge("c" + std::to_string(i), i * 2.0, "viewer", "hi " + std::to_string(i)));
    sites.add_twitch_video("314", edges);
    sites.add_twitch_video("315", edges);
    sites.add_twitch_clip("TrickleClip",
                          {{"durationSeconds", 30}, {"videoOffsetSeconds", 0}, {"video", {{"id", "314"}}}});
    // The whole answer would take about 40 s, under the bound a JSON
    // request has: only the stop can end it sooner.
    const std::string answer =
        trickled.asks[0] == std::string("clip(slug")
            ? R"({"data":{"clip":{"durationSeconds":30,"videoOffsetSeconds":0,"video":{"id":"314"}}}})"
            : R"({"data":{"video":null,"cheerConfig":{"groups":[]}}})";
    std::atomic<int> trickling{0};
    sites.intercept = [&](const testing::FixtureRequest& request) -> std::optional<testing::FixtureResponse> {
      for (const std::string& part : trickled.asks)
        if (request.body.find(part) == std::string::npos) return std::nullopt;
      ++trickling;
      auto slow = testing::FixtureResponse::text(answer);
      slow.trickle_bytes = answer.size() / 40 + 1;
      slow.trickle_pause = 1s;
      return slow;
    };

    testing::VodLibraryCommands commands;
    auto add = [&](const std::string& platform_id) {
      VodInfo info;
      info.platform = "twitch";
      info.platform_id = platform_id;
      info.url = "https://www.twitch.tv/videos/" + platform_id;
      info.title = "Stream " + platform_id;
      info.duration = 30.0;
      return insert_vod(info, commands.db()).value();
    };
    const int64_t slow_vod = add(trickled.platform_id);
    const int64_t next_vod = add("v315");
    HttpAgent agent;
    start_chat_job_thread(commands.core, commands.events, {&agent, &agent});
    wake_chat_job(commands.core->chat_job, slow_vod);
    wake_chat_job(commands.core->chat_job, next_vod);
    ASSERT_TRUE(testing::eventually([&] { return trickling.load() == 1; }));

    EXPECT_EQ(commands.call("delete_vod", {{"id", slow_vod}, {"deleteVideo", true}}), "null");
    auto rows = [&](const char* sql, int64_t vod) {
      return commands.db().conn.query_int64(sql, vod)->value_or(-1);
    };
    EXPECT_EQ(rows("SELECT count(*) FROM vods WHERE id = ?1", slow_vod), 0);

    const bool next_done = commands.events.wait_until([&](const auto& sent) {
      return std::any_of(sent.begin(), sent.end(), [&](const auto& event) {
        return event.name == "vod" && event.payload["id"] == next_vod && event.payload["chat"] == "done";
      });
    });
    ASSERT_TRUE(next_done);
    // The trickled answer was left unfinished by the program, and asked once.
    EXPECT_TRUE(testing::eventually([&] { return server.answers_left_by_clients() == 1; }));
    EXPECT_EQ(trickling.load(), 1);
    // Nothing was asked about the removed VOD after the trickled request.
    std::string last_about_it;
    for (const auto& request : server.requests())
      if (request.body.find(trickled.asks[1]) != std::string::npos) last_about_it = request.body;
    EXPECT_NE(last_about_it.find(trickled.asks[0]), std::string::npos) << last_about_it;
    EXPECT_EQ(rows("SELECT count(*) FROM chat WHERE vod_id = ?1", next_vod), 12);
    EXPECT_EQ(rows("SELECT count(*) FROM vods WHERE id = ?1", slow_vod), 0);
    EXPECT_EQ(rows("SELECT count(*) FROM chat WHERE vod_id = ?1", slow_vod), 0);
    for (const auto& event : commands.events.events())
      EXPECT_FALSE(event.name == "vod" && event.payload["id"] == slow_vod) << event.payload.dump();

    // Closing the wake channel ends the job, which lets go of the core state.
    commands.core->chat_job.set_wake(Sender<int64_t>());
    EXPECT_TRUE(testing::eventually([&] { return commands.core.use_count() <= 2; }));
  }
}

}  // namespace
}  // namespace wq
