/*
 * Checks a running player's previews from outside: served frames are compared with the number
 * coded into each picture of the test video, and the running count of decoder starts tells a queue
 * hit from a replaced slot. The preview thread works alongside the test, so checks that depend on
 * its progress poll with `eventually`, and the slot is read under `preview_lock`. The probing
 * tests at the end start no player threads and look at what is learnt about a file and remembered.
 */
#include "player/preview.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "core/testing/proc_scan.h"
#include "core/testing/scoped_env.h"
#include "player/clock.h"
#include "player/recording_listener.h"
#include "player/testing/coded_media.h"

namespace wq {
namespace {

using namespace std::chrono_literals;

std::shared_ptr<PlayerState> start(Plan plan, const std::filesystem::path& ffmpeg = "ffmpeg") {
  auto started = start_player(ffmpeg, std::move(plan), nullptr);
  EXPECT_TRUE(started) << started.error().text();
  return started->state;
}

// Declared right after the state, so the threads are stopped on every way out of a test, including
// the early return of a failed ASSERT.
struct Stopper {
  std::shared_ptr<PlayerState> state;
  ~Stopper() { stop_player_threads(*state); }
};

// Counts starts over the player's whole life, playback's and preview's together, so tests compare
// totals rather than live decoders.
std::uint64_t decoders_started(PlayerState& state) {
  return state.counters.figures().decoders_started;
}

// Whether the preview thread has decoded up to its target.
bool preview_caught_up(PlayerState& state) {
  // The preview thread changes the slot and its queue, so both are read under the lock. The
  // queue's last picture is the furthest decoded; the 1e-6 absorbs rounding in the times.
  std::lock_guard lock(state.preview_lock);
  return state.preview && !state.preview->queue.empty() &&
         state.preview->queue.back()->time >= state.preview->target - 1e-6;
}

class Preview : public ::testing::Test {
 protected:
  // Must stay above `file`: members are initialised in order, and the video is written into this
  // directory.
  testing::TempDir dir;
  std::filesystem::path file = testing::make_coded_video(dir / "a.mp4", {.seconds = 4});
};

// The file's time 0 lies at timeline 1 and it has 30 frames a second, so timeline 2.2 is file time
// 1.2, which is frame 36.
TEST_F(Preview, ANearbyRequestIsServedFromTheQueue) {
  // A player on a black piece, so that only the preview decodes.
  auto state = start({PlanPiece{.length = 1}, testing::file_piece(file, 1, 4)});
  Stopper stopper{state};
  auto first = preview_frame(*state, 2.0);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->exact);
  EXPECT_EQ(first->time, 2.0);
  EXPECT_EQ(testing::coded_frame_number(*first->frame, 30), 30) << "file time 1.0";
  EXPECT_EQ(decoders_started(*state), 1u);

  // Without this wait 2.2 might be asked for before it is decoded, and the count below would
  // depend on timing.
  ASSERT_TRUE(testing::eventually([&] { return preview_caught_up(*state); }));
  auto second = preview_frame(*state, 2.2);
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->exact);
  EXPECT_EQ(testing::coded_frame_number(*second->frame, 36), 36);
  EXPECT_EQ(decoders_started(*state), 1u) << "no decoder start for a hit";

  // A time between two frames is served by the one within half a frame.
  ASSERT_TRUE(testing::eventually([&] { return preview_caught_up(*state); }));
  // File time 1.4101 is 42.3 frames in, so frame 42 is the nearest.
  auto between = preview_frame(*state, 2.4101);
  ASSERT_TRUE(between);
  EXPECT_EQ(testing::coded_frame_number(*between->frame, 42), 42);
  EXPECT_EQ(decoders_started(*state), 1u);

  // An earlier time than the queue holds starts a new decoder in place of the old one.
  auto earlier = preview_frame(*state, 1.5);
  ASSERT_TRUE(earlier);
  EXPECT_EQ(testing::coded_frame_number(*earlier->frame, 15), 15);
  EXPECT_EQ(decoders_started(*state), 2u);
  // Playback sits on the black piece and needs no FFmpeg, so the one child left is the new preview
  // decoder; the replaced one may take a moment to go.
  EXPECT_TRUE(testing::eventually([&] { return testing::live_children().size() == 1; }));
}

TEST_F(Preview, BlackPiecesAndEmptyPlansHaveNoPicture) {
  auto state = start({PlanPiece{.length = 1}, testing::file_piece(file, 1, 4)});
  Stopper stopper{state};
  // Fills the slot first, so that the check after the black request has something to find.
  ASSERT_TRUE(preview_frame(*state, 3.0));
  EXPECT_FALSE(preview_frame(*state, 0.5));
  {
    std::lock_guard lock(state->preview_lock);
    EXPECT_TRUE(state->preview) << "the preview's slot is left alone";
  }
  auto empty = start({});
  Stopper empty_stopper{empty};
  EXPECT_FALSE(preview_frame(*empty, 0));
}

TEST_F(Preview, PlaybackTakesThePreviewsSlotWhenItHoldsTheFrame) {
  auto state = start({testing::file_piece(file, 0, 4)});
  Stopper stopper{state};
  auto recorder = RecordingListener::attach(state);
  // Playback's own decoder must have started before the totals are compared: one for playback,
  // then two with the preview's.
  ASSERT_TRUE(testing::eventually([&] { return latest_frame(*state) != nullptr; }));
  ASSERT_TRUE(preview_frame(*state, 2.0));
  EXPECT_EQ(decoders_started(*state), 2u);
  seek(*state, 2.0);
  // Exact comparison works because 2.0 is on the frame grid (frame 60 of 30 a second) and a double
  // holds it exactly.
  ASSERT_TRUE(testing::eventually([&] { return shown_time(*state) == 2.0; }));
  EXPECT_EQ(testing::coded_frame_number(*latest_frame(*state), 60), 60);
  EXPECT_EQ(decoders_started(*state), 2u) << "the seek started no decoder";
  // Declared after the stopper, so it is released before the threads are stopped.
  std::lock_guard lock(state->preview_lock);
  ASSERT_TRUE(state->preview) << "the playback's old slot went to the preview";
  EXPECT_EQ(state->preview->piece.start, 0);
}

TEST_F(Preview, AStopEndsTheWaitForAStalledDecoder) {
  // `exec` turns the shell into the sleeping process itself, so the player's child is the `sleep`
  // looked for at the end. It never writes a frame.
  testing::write_file(dir / "ffmpeg", "#!/bin/sh\nexec sleep 300\n", true);
  auto state = start({}, dir / "ffmpeg");
  // Comes before the plan that uses the file: with the facts remembered, nobody has to probe it
  // with an FFmpeg that only sleeps.
  remember_media_info(*state, file,
                      MediaInfo{.duration = 4, .picture = VideoInfo{.width = 160, .height = 90}});
  replace_plan(*state, {testing::file_piece(file, 0, 4)});
  auto request = std::async(std::launch::async, [&] { return preview_frame(*state, 1.0); });
  ASSERT_TRUE(testing::eventually([&] { return decoders_started(*state) >= 2; }))
      << "the playback's decoder and the preview's";
  EXPECT_EQ(request.wait_for(100ms), std::future_status::timeout);
  stop_player_threads(*state);
  // One second is well below the 5 s after which a request gives up by itself, so an answer in
  // time shows that the stop ended the wait.
  ASSERT_EQ(request.wait_for(1s), std::future_status::ready);
  EXPECT_FALSE(request.get());
  std::weak_ptr<PlayerState> weak = state;
  // Drops the test's own reference; the state expires once the player's threads have let go of
  // theirs.
  state.reset();
  EXPECT_TRUE(testing::eventually([&] { return weak.expired(); }));
  EXPECT_TRUE(testing::eventually([&] { return testing::live_children("sleep").empty(); }));
}

TEST(MediaProbe, AFileWithoutPictureOrSoundIsNamed) {
  testing::TempDir dir;
  // Makes the temporary directory the home, so the message shortens the path to `~`.
  testing::ScopedEnv home("HOME", dir.path().string());
  testing::write_file(dir / "videos" / "notes.mp4", "not a video at all\n");
  auto probed = probe_playable("ffmpeg", dir / "videos" / "notes.mp4");
  ASSERT_FALSE(probed);
  EXPECT_EQ(probed.error().text(), "~/videos/notes.mp4 has no picture and no sound.");
}

TEST(MediaProbe, ReadsPictureAndSound) {
  testing::TempDir dir;
  const auto file = testing::make_coded_video(
      dir / "a.mp4", {.width = 320, .height = 180, .fps = 25, .seconds = 2, .sound = true});
  auto probed = probe_playable("ffmpeg", file);
  ASSERT_TRUE(probed) << probed.error().text();
  ASSERT_TRUE(probed->picture);
  EXPECT_EQ(probed->picture->width, 320u);
  EXPECT_EQ(probed->picture->height, 180u);
  EXPECT_EQ(probed->picture->fps, 25);
  EXPECT_TRUE(probed->has_sound);
  ASSERT_TRUE(probed->duration);
  EXPECT_NEAR(*probed->duration, 2, 0.1);
}

TEST(MediaProbe, APlayerProbesEachFileOnceFailuresIncluded) {
  testing::TempDir dir;
  // A stand-in for FFmpeg that counts its runs and finds nothing.
  testing::write_file(dir / "ffmpeg", "#!/bin/sh\necho run >> \"$0.runs\"\n", true);
  testing::write_file(dir / "a.mp4", "");
  // Built directly instead of through `start_player`, so nothing but the calls below can run the
  // script.
  PlayerState state(dir / "ffmpeg", {});
  EXPECT_FALSE(media_info(state, dir / "a.mp4"));
  EXPECT_FALSE(media_info(state, dir / "a.mp4"));
  // The script appends one line per run to its own path plus `.runs`; a single line after two
  // calls shows that the failure was remembered.
  EXPECT_EQ(testing::read_file(dir / "ffmpeg.runs"), "run\n");
  // `b.mp4` is never written, so the answer can only come from what was remembered.
  remember_media_info(state, dir / "b.mp4", MediaInfo{.has_sound = true});
  EXPECT_EQ(media_info(state, dir / "b.mp4"), MediaInfo{.has_sound = true});
  EXPECT_EQ(testing::read_file(dir / "ffmpeg.runs"), "run\n");
}

}  // namespace
}  // namespace wq
