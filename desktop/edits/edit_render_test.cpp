// Edits rendered for real by the clips job on a real library: two pieces of
// a lavfi video with a chapter, the render row and the file read back with
// ffprobe; an edit with nothing left to play ends in its sentence; an edit
// whose VOD is deleted with its video renders from the media its stretches
// became.

#include "desktop/edits/edit_render.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <charconv>
#include <filesystem>
#include <mutex>

#include "core/clips/testing/clip_media.h"
#include "core/store/paths.h"
#include "core/testing/scoped_env.h"
#include "core/vods/vod_files.h"
#include "player/testing/coded_media.h"
#include "desktop/clipboard/clipboard_commands.h"
#include "desktop/clips/clips_job.h"
#include "desktop/clips/testing/clips_world.h"
#include "desktop/edits/edit_commands.h"
#include "desktop/vod_library/removing_commands.h"

namespace wq {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class EditRenderTest : public ::testing::Test {
 protected:
  EditRenderTest() {
    register_edit_lifecycle_commands(world.registry);
    register_piece_commands(world.registry);
    register_edit_render_commands(world.registry);
    world.core->jobs.render_edit.with([&](auto& hook) {
      hook = [this](int64_t id, const std::atomic<bool>& stop) {
        return render_edit(*world.core, world.events, slot, id, stop);
      };
    });
    const fs::path video = world.paths().root / "media" / "talk.mp4";
    testing::make_test_video(video, 8, 640, 360);
    vod = world.add_file_vod(video, 8);
    world.start_jobs();
  }

  // Until the edit's render leaves waiting and cutting; its record then.
  json settled(int64_t edit) {
    json record;
    const bool done = world.wait_until([&] {
      record = world.json("get_edit", {{"id", edit}})["edit"];
      return (record["status"] == "ready" || record["status"] == "error") &&
             world.core->jobs.clips.snapshot().first != edit;
    });
    EXPECT_TRUE(done) << "edit " << edit << " never settled";
    return record;
  }

  double seconds_of(const fs::path& file) {
    const std::string length = testing::stream_of(testing::probe_file(file), "video")["duration"];
    double seconds = 0;
    std::from_chars(length.data(), length.data() + length.size(), seconds);
    return seconds;
  }

  testing::ClipsWorld world;
  FootageSlot slot;
  int64_t vod = 0;
};

TEST_F(EditRenderTest, TwoPiecesWithAChapterBecomeOneFile) {
  const int64_t edit = world.json("create_edit")["id"];
  world.json("add_range_to_edit",
             {{"editId", edit}, {"vodId", vod}, {"start", 1}, {"end", 3}, {"title", "One"}});
  world.json("add_range_to_edit",
             {{"editId", edit}, {"vodId", vod}, {"start", 5}, {"end", 6.5}, {"title", "Two"}});
  world.exec(
      "INSERT INTO marks (clip_id, vod_id, kind, at, text, created_at) VALUES (?1, ?2, 'chapter', ?3, "
      "'Second = part', 0)",
      edit, vod, int64_t{5} * 705600000);
  EXPECT_EQ(world.call("render_edit_now", {{"id", edit}}), "null");
  const json record = settled(edit);
  ASSERT_EQ(record["status"], "ready") << record.dump();
  EXPECT_TRUE(record["current"]);
  const fs::path file = record["file_path"].get<std::string>();
  EXPECT_EQ(file.filename(), std::to_string(edit) + "-1.mp4");
  const auto video = testing::stream_of(testing::probe_file(file), "video");
  EXPECT_EQ(video["codec_name"], "h264");
  EXPECT_EQ(video["width"], 640);
  const std::string length = video["duration"];
  double seconds = 0;
  std::from_chars(length.data(), length.data() + length.size(), seconds);
  EXPECT_NEAR(seconds, 3.5, 1.0 / 30 + 1e-6) << length;
  const auto chapters = testing::probe_chapters(file);
  ASSERT_FALSE(chapters.empty());
  EXPECT_EQ(chapters.back()["tags"]["title"], "Second = part");
  EXPECT_FALSE(fs::exists(file.parent_path() / ("." + file.filename().string() + ".part")));

  // Rendered again after a change: a new make, the earlier file retired.
  world.json("rename_edit", {{"id", edit}, {"title", "Renamed"}});
  world.call("render_edit_now", {{"id", edit}});
  const json again = settled(edit);
  ASSERT_EQ(again["status"], "ready");
  EXPECT_EQ(fs::path(again["file_path"].get<std::string>()).filename(), std::to_string(edit) + "-2.mp4");
  EXPECT_FALSE(fs::exists(file));
}

// A reader on a connection of its own, looking after every commit of the
// render, sees an edit made again in another encoding ready with its new
// file only together with that encoding and the new fingerprint.
TEST_F(EditRenderTest, ARemadeEditIsNeverSeenWithItsNewFileAndItsOldEncoding) {
  const int64_t edit = world.json("create_edit")["id"];
  world.json("add_range_to_edit",
             {{"editId", edit}, {"vodId", vod}, {"start", 1}, {"end", 2}, {"title", "One"}});
  world.call("render_edit_now", {{"id", edit}});
  const json first = settled(edit);
  ASSERT_EQ(first["status"], "ready") << first.dump();

  struct Reader {
    sqlite3* db = nullptr;
    int64_t edit = 0;
    std::vector<std::string> rows;  // status, file, encoding after each commit
  } reader;
  reader.edit = edit;
  ASSERT_EQ(sqlite3_open_v2(library_db_path(world.paths().app_data_dir).c_str(), &reader.db,
                            SQLITE_OPEN_READONLY, nullptr),
            SQLITE_OK);
  sqlite3* writer = world.db().conn.handle();
  {
    std::lock_guard lock(world.core->library.mutex);
    sqlite3_wal_hook(
        writer,
        [](void* data, sqlite3*, const char*, int) {
          auto& reader = *static_cast<Reader*>(data);
          sqlite3_stmt* statement = nullptr;
          sqlite3_prepare_v2(
              reader.db,
              "SELECT status || ' ' || coalesce(file_path, '') || ' ' || coalesce(encoding, '') "
              "FROM renders WHERE clip_id = ?1",
              -1, &statement, nullptr);
          sqlite3_bind_int64(statement, 1, reader.edit);
          if (sqlite3_step(statement) == SQLITE_ROW)
            reader.rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
          sqlite3_finalize(statement);
          return SQLITE_OK;
        },
        &reader);
  }
  testing::write_file(settings_path(world.paths().app_data_dir), R"({"clip_codec":"h265"})");
  world.call("render_edit_now", {{"id", edit}});
  const json again = settled(edit);
  {
    std::lock_guard lock(world.core->library.mutex);
    sqlite3_wal_hook(writer, nullptr, nullptr);
  }
  sqlite3_close(reader.db);
  ASSERT_EQ(again["status"], "ready") << again.dump();
  EXPECT_TRUE(again["current"]);
  const std::string file = again["file_path"];
  ASSERT_NE(file, first["file_path"]);
  bool seen_ready = false;
  for (const std::string& row : reader.rows) {
    if (row.find(file) == std::string::npos) continue;
    seen_ready = true;
    EXPECT_NE(row.find("h265"), std::string::npos) << row;
  }
  EXPECT_TRUE(seen_ready);
}

TEST_F(EditRenderTest, NothingLeftToPlayEndsInItsSentence) {
  const int64_t edit = world.json("create_edit")["id"];
  world.json("add_range_to_edit",
             {{"editId", edit}, {"vodId", vod}, {"start", 1}, {"end", 2}, {"title", "Gone"}});
  world.exec("UPDATE items SET struck = '[[0,1411200000]]' WHERE clip_id = ?1", edit);
  world.call("render_edit_now", {{"id", edit}});
  const json record = settled(edit);
  EXPECT_EQ(record["status"], "error");
  EXPECT_EQ(record["error"], "There's nothing in this edit to render.");
}

TEST_F(EditRenderTest, AnEditStillRendersAfterItsVodIsDeletedWithItsVideo) {
  register_removing_commands(world.registry);
  // A downloaded VOD: its video is the library's own media file.
  const fs::path made = world.paths().root / "talk-2.mp4";
  testing::make_test_video(made, 8, 640, 360);
  const int64_t gone = world.add_file_vod(made, 8, "Downloaded");
  const fs::path media = media_file_with_ext(world.paths().root, gone, "mp4");
  fs::rename(made, media);
  world.exec("UPDATE vods SET source_path = NULL, platform = 'twitch', platform_id = '9' WHERE id = ?1",
             gone);
  {
    std::lock_guard lock(world.core->library.mutex);
    ASSERT_TRUE(set_vod_video_file(world.db(), gone, media.string()));
  }

  const int64_t edit = world.json("create_edit")["id"];
  world.json("add_range_to_edit",
             {{"editId", edit}, {"vodId", gone}, {"start", 1}, {"end", 3}, {"title", "One"}});
  world.json("add_range_to_edit",
             {{"editId", edit}, {"vodId", gone}, {"start", 4}, {"end", 6}, {"title", "Two"}});
  const int64_t first = world.scalar("SELECT min(id) FROM items WHERE clip_id = ?1 AND kind = 'piece'", edit);
  // 1.5 s to 2 s of the VOD struck from the first piece.
  world.exec("UPDATE items SET struck = '[[1058400000,1411200000]]' WHERE id = ?1", first);

  EXPECT_EQ(world.call("delete_vod", {{"id", gone}, {"deleteVideo", true}}), "null");
  EXPECT_EQ(world.scalar("SELECT count(*) FROM vods WHERE id = ?1", gone), 0);
  EXPECT_FALSE(fs::exists(media));
  // Each piece plays a realized VOD of its own from 0, its struck range and
  // origin moved with it.
  EXPECT_EQ(world.scalar("SELECT count(DISTINCT items.vod_id) FROM items JOIN vods ON vods.id = items.vod_id "
                         "WHERE clip_id = ?1 AND platform = 'realized' AND items.start = 0",
                         edit),
            2);
  EXPECT_EQ(
      world.scalar("SELECT count(*) FROM items WHERE id = ?1 AND struck = '[[352800000,705600000]]' AND "
                   "origin = 705600000 AND end = 1411200000",
                   first),
      1);
  const int64_t realized = world.scalar("SELECT vod_id FROM items WHERE id = ?1", first);
  EXPECT_NEAR(seconds_of(media_file_with_ext(world.paths().root, realized, "mp4")), 2.0, 1.0 / 30 + 1e-6);

  EXPECT_EQ(world.call("render_edit_now", {{"id", edit}}), "null");
  const json record = settled(edit);
  ASSERT_EQ(record["status"], "ready") << record.dump();
  EXPECT_NEAR(seconds_of(record["file_path"].get<std::string>()), 3.5, 1.0 / 30 + 1e-6);
}

// Stop in the edit view of a clip settles it as the job list's cancel does,
// whether it was being cut or still waited behind another: in error
// "Canceled", which its bar offers to make again, never left "cutting" or
// "waiting" with nothing to start it.
TEST_F(EditRenderTest, StopOnABarClipSettlesItCanceled) {
  const fs::path long_video = world.paths().root / "media" / "long.mp4";
  testing::make_test_video(long_video, 20, 640, 360);
  const int64_t long_vod = world.add_file_vod(long_video, 20);
  testing::write_file(settings_path(world.paths().app_data_dir),
                      R"({"clip_codec":"h265","clip_quality":"high"})");
  world.core->jobs.cancel_waiting_clip.with([&](std::function<void(int64_t)>& cancel) {
    cancel = [this](int64_t id) { cancel_clip_job(*world.core, world.events, id); };
  });
  const int64_t cut = world.json("add_clip", {{"vodId", long_vod}, {"start", 0}, {"end", 20}})["id"];
  const int64_t queued = world.json("add_clip", {{"vodId", long_vod}, {"start", 1}, {"end", 19}})["id"];
  ASSERT_TRUE(world.wait_until([&] { return world.clip(cut)->status == RenderStatus::cutting; }));
  EXPECT_EQ(world.call("stop_render", {{"id", queued}}), "null");
  EXPECT_EQ(world.call("stop_render", {{"id", cut}}), "null");
  // A stop settles within moments (its FFmpeg killed, the outcome written),
  // long before the cut could end by itself: a clip still cutting or
  // waiting some seconds on was left so.
  for (const int64_t clip : {cut, queued}) {
    const auto settled = world.settled(clip, std::chrono::seconds(15));
    EXPECT_EQ(settled->status, RenderStatus::error) << clip;
    EXPECT_EQ(settled->error, "Canceled") << clip;
  }
  EXPECT_FALSE(world.core->jobs.clips.is_waiting(queued));
  EXPECT_EQ(world.clip_events(queued), std::vector<std::string>{"clip:error"});
}

// The edit view's head reads "current" from the last `edit` the page heard:
// every change of what a render is made of (its chapters too) sends one,
// and undo and redo leave the record judged by the fingerprint.
TEST_F(EditRenderTest, TheRenderHeadFollowsEveryChangeOfWhatItIsMadeOf) {
  register_history_commands(world.registry);
  const int64_t edit = world.json("create_edit")["id"];
  world.json("add_range_to_edit",
             {{"editId", edit}, {"vodId", vod}, {"start", 1}, {"end", 3}, {"title", "One"}});
  world.json("add_range_to_edit",
             {{"editId", edit}, {"vodId", vod}, {"start", 5}, {"end", 6}, {"title", "Two"}});
  world.call("render_edit_now", {{"id", edit}});
  ASSERT_EQ(settled(edit)["status"], "ready");
  auto last_edit = [&]() -> json {
    json found;
    for (const auto& event : world.events.events())
      if (event.name == "edit" && event.payload["id"] == edit) found = event.payload;
    return found;
  };
  auto current_now = [&] { return world.json("get_edit", {{"id", edit}})["edit"]["current"].get<bool>(); };
  ASSERT_TRUE(last_edit()["current"]);

  for (const double at : {0.5, 1.5, 2.5}) {
    world.json("add_edit_mark", {{"editId", edit}, {"time", at}, {"kind", "chapter"}});
    EXPECT_FALSE(last_edit()["current"]) << "after the chapter at " << at;
  }
  EXPECT_FALSE(current_now());

  const json view = {{"kind", "edit"}, {"id", edit}};
  const auto pieces = world.json("get_edit", {{"id", edit}})["pieces"];
  world.json("move_piece", {{"id", pieces[1]["id"]}, {"index", 0u}});
  EXPECT_FALSE(last_edit()["current"]);
  for (const char* command : {"undo", "redo", "undo"}) {
    world.json(command, {{"view", view}});
    EXPECT_FALSE(current_now()) << command;
    EXPECT_FALSE(last_edit()["current"]) << command;
    EXPECT_EQ(last_edit()["status"], "ready") << command;
  }
}

// An edit over a VOD with no file of its own plays from the render of a
// ready clip of that VOD, whose file begins at the clip's start: each piece
// shows the frames of its own stretch, read back by the brightness that
// names every frame of the clip's file.
TEST_F(EditRenderTest, PiecesPlayFromAClipsRenderOnItsOwnTimeLine) {
  const fs::path unused = world.paths().root / "media" / "far.mp4";
  testing::make_test_video(unused, 20, 160, 90);
  const int64_t far = world.add_file_vod(unused, 20, "Far");
  world.exec("UPDATE vods SET source_path = NULL, platform = 'twitch', platform_id = '7' WHERE id = ?1", far);
  fs::remove(unused);
  // The clip over [5, 9] s, made elsewhere: frame n of the VOD is frame
  // n - 150 of its file.
  const int64_t clip = world.json("add_clip", {{"vodId", far}, {"start", 5}, {"end", 9}})["id"];
  world.settled(clip);
  const fs::path render = clips_dir(world.paths().root) / (std::to_string(clip) + "-1.mp4");
  fs::create_directories(render.parent_path());
  testing::make_coded_video(render, {.width = 160, .height = 90, .fps = 30, .seconds = 4, .first_frame = 150});
  world.exec("UPDATE renders SET status = 'ready', error = NULL, file_ext = 'mp4', make = 1 WHERE clip_id = ?1",
             clip);

  const int64_t edit = world.json("create_edit")["id"];
  world.json("add_range_to_edit", {{"editId", edit}, {"vodId", far}, {"start", 6}, {"end", 7}, {"title", "A"}});
  world.json("add_range_to_edit", {{"editId", edit}, {"vodId", far}, {"start", 7.5}, {"end", 8.5}, {"title", "B"}});
  world.call("render_edit_now", {{"id", edit}});
  const json made = settled(edit);
  ASSERT_EQ(made["status"], "ready") << made.dump();
  const fs::path file = made["file_path"].get<std::string>();
  const double mid_frame = 1.0 / 60;
  // Edit time → the clip file's time of the same frame: piece A plays VOD 6 s
  // on (file 1 s), piece B VOD 7.5 s on (file 2.5 s).
  for (const auto& [at, in_clip] : {std::pair{0.0, 1.0}, {0.5, 1.5}, {1.0, 2.5}, {1.5, 3.0}}) {
    const int shown = testing::brightest_pixel_at(file, at + mid_frame);
    const int expected = testing::brightest_pixel_at(render, in_clip + mid_frame);
    ASSERT_GE(expected, 0);
    // Neighbouring frames differ by 7 levels of luma: within one frame.
    EXPECT_LE(std::abs(shown - expected), 9) << "edit time " << at << ": " << shown << " for " << expected;
  }
}

}  // namespace
}  // namespace wq
