// The clips job on a real library with the real FFmpeg: clips made from a
// lavfi video go waiting → cutting → ready with their picture; failures end in
// the render row instead of leaving the clip "cutting"; a cancel, a trim
// during the cut, a VOD being deleted and an old render handed out each leave
// the state the Part's table says.

#include "desktop/clips/clips_job.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <charconv>
#include <filesystem>

#include "core/clips/testing/clip_media.h"
#include "core/renders/clip_picture.h"
#include "core/store/paths.h"
#include "core/testing/scoped_env.h"
#include "desktop/clips/testing/clips_world.h"
#include "desktop/testing/program_run.h"

namespace wq {
namespace {

namespace fs = std::filesystem;

double seconds_of(const std::string& text) {
  double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// When the picture's FFmpeg run is held at the gate.
enum class HoldPicture { before_making, after_making };

// Puts a wrapper in the library's bin folder as its FFmpeg, and returns the
// gate folder: every run but the picture's goes straight to the real
// FFmpeg; the picture's touches gate/asked and waits for gate/go (a minute
// at most), before or after it makes the picture.
fs::path hold_picture_runs(const fs::path& root, HoldPicture when) {
  const fs::path gate = root / "gate";
  fs::create_directories(gate);
  const std::string real = testing::run_and_read({"/bin/sh", "-c", "command -v ffmpeg"});
  EXPECT_FALSE(real.empty());
  const fs::path wrapper = bin_dir(root) / "ffmpeg";
  fs::create_directories(wrapper.parent_path());
  const std::string ffmpeg = real.substr(0, real.find('\n'));
  const bool after = when == HoldPicture::after_making;
  testing::write_file(wrapper,
                      "#!/bin/sh\n"
                      "case \"$*\" in *\"-frames:v 1\"*) ;; *) exec " +
                          ffmpeg + " \"$@\";; esac\n" + (after ? ffmpeg + " \"$@\"; made=$?\n" : "") +
                          "touch '" + (gate / "asked").string() +
                          "'\n"
                          "n=0; while [ ! -e '" +
                          (gate / "go").string() +
                          "' ] && [ $n -lt 3000 ]; do\n"
                          "  sleep 0.02; n=$((n + 1)); done\n" +
                          (after ? "exit $made\n" : "exec " + ffmpeg + " \"$@\"\n"));
  fs::permissions(wrapper, fs::perms::owner_all);
  return gate;
}

class ClipsJobTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    media_ = new testing::TempDir;
    testing::make_test_video(*media_ / "talk.mp4", 20, 640, 360);
    testing::make_test_sound(*media_ / "tone.m4a", 8);
  }
  static void TearDownTestSuite() { delete media_; }

  int64_t add_clip(int64_t vod, double start, double end) {
    return world.json("add_clip", {{"vodId", vod}, {"start", start}, {"end", end}})["id"];
  }

  static testing::TempDir* media_;
  testing::ClipsWorld world;
};
testing::TempDir* ClipsJobTest::media_ = nullptr;

TEST_F(ClipsJobTest, AClipIsCutWithItsPicture) {
  const int64_t vod = world.add_file_vod(*media_ / "talk.mp4", 20);
  world.start_jobs();
  const int64_t clip = add_clip(vod, 5, 10);
  const auto made = world.settled(clip);
  ASSERT_EQ(made->status, RenderStatus::ready) << made->error.value_or("");
  EXPECT_EQ(made->file_path, clips_dir(world.paths().root) / (std::to_string(clip) + "-1.mp4"));
  EXPECT_EQ(made->encoding, (ClipEncoding{ClipCodec::h264, ClipQuality::standard}));
  EXPECT_TRUE(fs::exists(*made->file_path));
  EXPECT_EQ(world.clip_events(clip), (std::vector<std::string>{"clip:cutting", "clip:ready"}));
  const auto picture = testing::probe_file(clip_thumb_path(world.paths().root, clip));
  EXPECT_EQ(testing::stream_of(picture, "video").value("width", 0), 160);
  EXPECT_FALSE(fs::exists(picture_temporary(clip_thumb_path(world.paths().root, clip))));
  EXPECT_EQ(world.scalar("SELECT made_of IS NOT NULL FROM renders WHERE clip_id = ?1", clip), 1);

  // Queued again while ready: nothing happens, no event, no new file.
  world.core->jobs.clips.queue_job(clip);
  world.core->jobs.clips.queue_job(0);  // no such clip: the job goes on
  ASSERT_TRUE(world.wait_until([&] {
    auto [running, waiting] = world.core->jobs.clips.snapshot();
    return !running && waiting.empty();
  }));
  EXPECT_EQ(world.clip_events(clip).size(), 2u);
  EXPECT_EQ(world.scalar("SELECT make FROM renders WHERE clip_id = ?1", clip), 1);
}

TEST_F(ClipsJobTest, SoundAloneAndAnOpenEndedPiece) {
  const int64_t tone = world.add_file_vod(*media_ / "tone.m4a", 8, "Tone");
  world.start_jobs();
  const int64_t sound = add_clip(tone, 1, 3);
  const auto made = world.settled(sound);
  ASSERT_EQ(made->status, RenderStatus::ready) << made->error.value_or("");
  EXPECT_EQ(made->file_path->extension(), ".m4a");
  EXPECT_FALSE(fs::exists(clip_thumb_path(world.paths().root, sound))) << "sound has no picture";

  // A piece that runs to its VOD's end is cut up to the VOD's duration.
  const int64_t vod = world.add_file_vod(*media_ / "talk.mp4", 20);
  const int64_t open = add_clip(vod, 17, 20);
  world.exec("UPDATE items SET end = NULL WHERE clip_id = ?1", open);
  world.exec("UPDATE renders SET status = 'waiting' WHERE clip_id = ?1", open);
  EXPECT_EQ(world.clip(open)->end, 20.0);
  world.core->jobs.clips.queue_job(open);
  const auto cut = world.settled(open);
  ASSERT_EQ(cut->status, RenderStatus::ready) << cut->error.value_or("");
  const auto probed = testing::probe_file(*cut->file_path);
  EXPECT_NEAR(seconds_of(testing::stream_of(probed, "video").value("duration", "0")), 3.0, 0.1);
}

TEST_F(ClipsJobTest, FailuresEndInTheRenderRow) {
  const int64_t vod = world.add_file_vod(*media_ / "talk.mp4", 20);
  world.start_jobs();
  {
    // No FFmpeg anywhere.
    testing::TempDir empty;
    testing::ScopedEnv path("PATH", empty.path().string());
    const auto failed = world.settled(add_clip(vod, 1, 2));
    EXPECT_EQ(failed->status, RenderStatus::error);
    EXPECT_EQ(failed->error, "ffmpeg isn't installed. Wrenquill needs it to read and cut audio and video.");
  }
  // The library's own FFmpeg without the H.264 encoder.
  testing::place_stub_ffmpeg(bin_dir(world.paths().root), {"aac", "pcm_s16le"});
  const auto refused = world.settled(add_clip(vod, 2, 3));
  EXPECT_EQ(refused->error, "Wrenquill's ffmpeg can't make MP4 H.264. Pick another format in Settings › Encoding.");
  fs::remove(bin_dir(world.paths().root) / "ffmpeg");

  // A source FFmpeg can't read fails after the clip was marked cutting: the
  // failure is recorded, not left as "cutting".
  const fs::path broken = world.paths().root / "broken.mp4";
  testing::write_file(broken, "not a video");
  const int64_t unreadable = world.add_file_vod(broken, 20);
  const int64_t clip = add_clip(unreadable, 1, 2);
  const auto cut = world.settled(clip);
  EXPECT_EQ(cut->status, RenderStatus::error);
  EXPECT_TRUE(cut->error->starts_with("ffmpeg couldn't make the clip: ")) << *cut->error;
  EXPECT_EQ(world.clip_events(clip), (std::vector<std::string>{"clip:cutting", "clip:error"}));
  EXPECT_EQ(std::distance(fs::directory_iterator(clips_dir(world.paths().root)), fs::directory_iterator()), 0)
      << "no file is left in the clips folder";
}

TEST_F(ClipsJobTest, ACancelFromTheJobListEndsInCanceled) {
  const int64_t vod = world.add_file_vod(*media_ / "talk.mp4", 20);
  testing::write_file(settings_path(world.paths().app_data_dir), R"({"clip_codec":"h265","clip_quality":"high"})");
  // A waiting clip taken off the queue before it runs.
  const int64_t waiting = add_clip(vod, 1, 2);
  world.core->jobs.clips.remove_waiting(waiting);
  cancel_clip_job(*world.core, world.events, waiting);
  EXPECT_EQ(world.clip(waiting)->error, "Canceled");
  EXPECT_EQ(world.clip_events(waiting), std::vector<std::string>{"clip:error"});

  world.start_jobs();
  const int64_t clip = add_clip(vod, 0, 20);
  ASSERT_TRUE(world.wait_until([&] { return world.clip(clip)->status == RenderStatus::cutting; }));
  // What the job list's cancel does with a running clip.
  JobBoard& jobs = world.core->jobs;
  ASSERT_TRUE(jobs.clips.stop_running(clip, [&] { jobs.canceled_clips.value.insert(clip); }));
  const auto canceled = world.settled(clip);
  EXPECT_EQ(canceled->status, RenderStatus::error);
  EXPECT_EQ(canceled->error, "Canceled");
  EXPECT_EQ(std::distance(fs::directory_iterator(clips_dir(world.paths().root)), fs::directory_iterator()), 0);

}

TEST_F(ClipsJobTest, AClipTrimmedDuringItsCutKeepsTheTrim) {
  const int64_t vod = world.add_file_vod(*media_ / "talk.mp4", 20);
  testing::write_file(settings_path(world.paths().app_data_dir), R"({"clip_codec":"h265","clip_quality":"high"})");
  world.start_jobs();
  const int64_t clip = add_clip(vod, 0, 20);
  ASSERT_TRUE(world.wait_until([&] { return world.clip(clip)->status == RenderStatus::cutting; }));
  // The resize stops the run and queues the clip again over its new range.
  const auto resized = world.json("set_clip_range", {{"id", clip}, {"start", 2}, {"end", 4}});
  EXPECT_EQ(resized["status"], "waiting");
  const auto made = world.settled(clip);
  ASSERT_EQ(made->status, RenderStatus::ready) << made->error.value_or("");
  EXPECT_EQ(made->start, 2.0);
  const auto probed = testing::probe_file(*made->file_path);
  EXPECT_NEAR(seconds_of(testing::stream_of(probed, "video").value("duration", "0")), 2.0, 0.1);
  // Only the second run's file is there.
  EXPECT_EQ(std::distance(fs::directory_iterator(clips_dir(world.paths().root)), fs::directory_iterator()), 1);
}

TEST_F(ClipsJobTest, ANewRenderReplacesTheOldOneUnlessItWasHandedOutForGood) {
  const int64_t vod = world.add_file_vod(*media_ / "talk.mp4", 20);
  world.start_jobs();
  const int64_t clip = add_clip(vod, 5, 6);
  const fs::path first = *world.settled(clip)->file_path;
  const fs::path copy = clip_dir(world.paths().root, clip) / "Talk handed out.mp4";
  fs::create_directories(copy.parent_path());
  fs::create_hard_link(first, copy);

  // Level 1 (a copy went out): the old render goes, the copy stays.
  world.exec("UPDATE renders SET handed_out = 1 WHERE clip_id = ?1", clip);
  world.json("set_clip_range", {{"id", clip}, {"start", 5}, {"end", 7}});
  const fs::path second = *world.settled(clip)->file_path;
  EXPECT_NE(second, first);
  EXPECT_FALSE(fs::exists(first));
  EXPECT_TRUE(fs::exists(copy));

  // Level 2 (the render itself went out): it stays, and the new render starts at 0.
  world.exec("UPDATE renders SET handed_out = 2 WHERE clip_id = ?1", clip);
  world.json("set_clip_range", {{"id", clip}, {"start", 5}, {"end", 8}});
  const fs::path third = *world.settled(clip)->file_path;
  EXPECT_TRUE(fs::exists(second));
  EXPECT_TRUE(fs::exists(third));
  EXPECT_EQ(world.scalar("SELECT handed_out FROM renders WHERE clip_id = ?1", clip), 0);
}

// A reader on a connection of its own, looking after every commit of the
// job, sees a clip made again in another encoding ready with its new file
// only together with that encoding.
TEST_F(ClipsJobTest, ARemadeClipIsNeverSeenWithItsNewFileAndItsOldEncoding) {
  const int64_t vod = world.add_file_vod(*media_ / "talk.mp4", 20);
  world.start_jobs();
  const int64_t clip = add_clip(vod, 5, 6);
  const fs::path first = *world.settled(clip)->file_path;

  struct Reader {
    sqlite3* db = nullptr;
    int64_t clip = 0;
    std::vector<std::string> rows;  // status, file, encoding after each commit
  } reader;
  reader.clip = clip;
  ASSERT_EQ(sqlite3_open_v2(library_db_path(world.paths().app_data_dir).c_str(), &reader.db, SQLITE_OPEN_READONLY,
                            nullptr),
            SQLITE_OK);
  sqlite3* writer = world.db().conn.handle();
  sqlite3_wal_hook(
      writer,
      [](void* data, sqlite3*, const char*, int) {
        auto& reader = *static_cast<Reader*>(data);
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(reader.db,
                           "SELECT status || ' ' || coalesce(file_path, '') || ' ' || coalesce(encoding, '') "
                           "FROM renders WHERE clip_id = ?1",
                           -1, &statement, nullptr);
        sqlite3_bind_int64(statement, 1, reader.clip);
        if (sqlite3_step(statement) == SQLITE_ROW)
          reader.rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        sqlite3_finalize(statement);
        return SQLITE_OK;
      },
      &reader);

  testing::write_file(settings_path(world.paths().app_data_dir), R"({"clip_codec":"h265"})");
  world.json("set_clip_range", {{"id", clip}, {"start", 5}, {"end", 7}});
  const auto remade = world.settled(clip);
  {
    std::lock_guard lock(world.core->library.mutex);
    sqlite3_wal_hook(writer, nullptr, nullptr);
  }
  sqlite3_close(reader.db);
  ASSERT_EQ(remade->status, RenderStatus::ready) << remade->error.value_or("");
  EXPECT_EQ(remade->encoding, (ClipEncoding{ClipCodec::h265, ClipQuality::standard}));
  const std::string file = path_text(*remade->file_path);
  ASSERT_NE(file, path_text(first));
  bool seen_ready = false;
  for (const std::string& row : reader.rows) {
    if (!row.starts_with("ready " + file)) continue;
    seen_ready = true;
    EXPECT_NE(row.find("h265"), std::string::npos) << row;
  }
  EXPECT_TRUE(seen_ready);
}

TEST_F(ClipsJobTest, AVodBeingDeletedKeepsItsClipsAsTheyAre) {
  const int64_t vod = world.add_file_vod(*media_ / "talk.mp4", 20);
  const int64_t clip = add_clip(vod, 1, 2);
  world.core->jobs.deleting_vods.value.insert(vod);
  world.start_jobs();
  ASSERT_TRUE(world.wait_until([&] {
    auto [running, waiting] = world.core->jobs.clips.snapshot();
    return !running && waiting.empty();
  }));
  EXPECT_EQ(world.clip(clip)->status, RenderStatus::waiting);
  EXPECT_TRUE(world.clip_events(clip).empty());
}

// The commit that records a remade clip fails: the row keeps the render
// before, whose file is still there, and the new file goes.
TEST_F(ClipsJobTest, AFailedCommitOfARemakeKeepsTheFileBefore) {
  const int64_t vod = world.add_file_vod(*media_ / "talk.mp4", 20);
  world.start_jobs();
  const int64_t clip = add_clip(vod, 5, 6);
  const fs::path first = *world.settled(clip)->file_path;
  const fs::path second = clips_dir(world.paths().root) / (std::to_string(clip) + "-2.mp4");

  // Fails the first commit made once the new file lies in place: the one
  // that records it.
  struct Hook {
    fs::path made;
    std::atomic<bool> failed = false;
  } hook{second};
  sqlite3* writer = world.db().conn.handle();
  {
    std::lock_guard lock(world.core->library.mutex);
    sqlite3_commit_hook(
        writer,
        [](void* data) -> int {
          auto& hook = *static_cast<Hook*>(data);
          std::error_code ignored;
          return fs::exists(hook.made, ignored) && !hook.failed.exchange(true);
        },
        &hook);
  }
  world.json("set_clip_range", {{"id", clip}, {"start", 5}, {"end", 7}});
  const auto after = world.settled(clip);
  {
    std::lock_guard lock(world.core->library.mutex);
    sqlite3_commit_hook(writer, nullptr, nullptr);
  }
  ASSERT_TRUE(hook.failed.load());
  EXPECT_EQ(after->status, RenderStatus::error);
  EXPECT_EQ(after->file_path, first);
  EXPECT_TRUE(fs::exists(first)) << "the row's file is there";
  EXPECT_FALSE(fs::exists(second)) << "nothing refers to the new one";
}

// A clip is told ready once its file is recorded, not after its picture:
// the library's FFmpeg is a wrapper that holds the picture's run until the
// test lets it go, and the `clip` event that says ready comes meanwhile; the
// picture follows when its run ends.
TEST_F(ClipsJobTest, AClipIsReadyBeforeItsPictureIsMade) {
  const int64_t vod = world.add_file_vod(*media_ / "talk.mp4", 20);
  const fs::path gate = hold_picture_runs(world.paths().root, HoldPicture::before_making);
  world.start_jobs();
  const int64_t clip = add_clip(vod, 5, 10);
  const fs::path picture = clip_thumb_path(world.paths().root, clip);
  const bool told = world.wait_until(
      [&] {
        return world.clip_events(clip) == std::vector<std::string>{"clip:cutting", "clip:ready"};
      },
      std::chrono::seconds(20));
  const bool pictured_early = fs::exists(picture);
  const auto ready = world.clip(clip);
  testing::write_file(gate / "go", "");
  ASSERT_TRUE(told) << "events while the picture was held: "
                    << ::testing::PrintToString(world.clip_events(clip));
  EXPECT_FALSE(pictured_early);
  EXPECT_TRUE(ready && ready->file_path && fs::exists(*ready->file_path));

  const auto made = world.settled(clip);
  ASSERT_EQ(made->status, RenderStatus::ready) << made->error.value_or("");
  EXPECT_EQ(testing::stream_of(testing::probe_file(picture), "video").value("width", 0), 160);
  EXPECT_FALSE(fs::exists(picture_temporary(picture)));
  EXPECT_EQ(world.clip_events(clip), (std::vector<std::string>{"clip:cutting", "clip:ready"}));
}

// A clip deleted while the job makes its picture: the picture doesn't come
// back, nor a temporary one. The library's FFmpeg is a wrapper that, once
// the picture is made, holds its run until the test has deleted the clip.
TEST_F(ClipsJobTest, ADeletedClipsPictureNeverComesBack) {
  const int64_t vod = world.add_file_vod(*media_ / "talk.mp4", 20);
  const fs::path gate = hold_picture_runs(world.paths().root, HoldPicture::after_making);
  world.start_jobs();
  const int64_t clip = add_clip(vod, 1, 2);
  ASSERT_TRUE(world.wait_until([&] { return fs::exists(gate / "asked"); }));
  EXPECT_EQ(world.clip(clip)->status, RenderStatus::ready);
  EXPECT_EQ(world.call("delete_clip", {{"id", clip}}), "null");
  testing::write_file(gate / "go", "");
  ASSERT_TRUE(world.wait_until([&] {
    auto [running, waiting] = world.core->jobs.clips.snapshot();
    return !running && waiting.empty();
  }));
  const fs::path pictures = clip_thumb_path(world.paths().root, 0).parent_path();
  std::vector<std::string> left;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(pictures, error)) left.push_back(entry.path().filename());
  EXPECT_TRUE(left.empty()) << left.front();
}

}  // namespace
}  // namespace wq
