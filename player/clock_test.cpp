/*
 * Drives the player's transport, clock and plan functions on a bare `PlayerState`, with no threads
 * started. The tests play the missing parts themselves: `mark_started` stands for the playback
 * loop's first frame, and fields set by hand under `clock_lock` stand for the sound side or for a
 * plan that has ended. Where time has to move, the order is seek or play, then `mark_started` with
 * the current generation, then a read of the position. Generations are compared before and after a
 * call to tell a restarted clock from an undisturbed one. Time is real, so the checks on a running
 * clock are bounds, not exact values.
 */
#include "player/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace wq {
namespace {

using namespace std::chrono_literals;

PlanPiece file_piece(double start, double length, std::string source = "/videos/a.mp4",
                     double media_start = 0) {
  // Only the source makes this a file piece: a `PlanPiece` built without one is a black gap, as
  // the waiting test uses.
  return PlanPiece{
      .source = std::filesystem::path(source), .start = start, .length = length, .media_start = media_start};
}

// A player state without threads, its file's facts known so that nothing is probed.
struct Player {
  explicit Player(Plan plan = {file_piece(0, 100)}, double fps = 25)
      : state("ffmpeg-not-run", std::move(plan)) {
    // Both files are known because the `replace_plan` tests switch from a.mp4 to b.mp4. At the
    // default 25 fps the frame grid is 0.04 s.
    for (const char* source : {"/videos/a.mp4", "/videos/b.mp4"})
      remember_media_info(
          state, source,
          MediaInfo{.duration = 100, .picture = VideoInfo{.fps = fps, .width = 64, .height = 36}});
  }
  // Takes `clock_lock` for the read, so the tests call it only outside the scopes where they hold
  // that lock.
  std::uint64_t generation() {
    std::lock_guard lock(state.clock_lock);
    return state.generation;
  }
  PlayerState state;
};

// A steady clock never steps back, so differences between two readings can bound the player's own
// movement.
double seconds_now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

TEST(PlayerClock, ANewPlayerSitsPausedAtZero) {
  Player player;
  EXPECT_EQ(player_position(player.state), 0);
  EXPECT_FALSE(player_is_playing(player.state));
  EXPECT_EQ(player_speed(player.state), 1);
  EXPECT_FALSE(shown_time(player.state));
  EXPECT_FALSE(latest_frame(player.state));

  Player empty(Plan{});
  play(empty.state);
  EXPECT_FALSE(player_is_playing(empty.state)) << "an empty plan has nothing to play";
  EXPECT_EQ(player_position(empty.state), 0);
}

TEST(PlayerClock, APausedSeekLandsOnTheFrameGridWithANewGeneration) {
  Player player;
  const auto before = player.generation();
  // 10.05 × 25 = 251.25, which lands on frame 251, and 251 / 25 = 10.04.
  seek(player.state, 10.05);
  EXPECT_EQ(player_position(player.state), 10.04) << "25 fps grid";
  EXPECT_EQ(player.generation(), before + 1);
  EXPECT_FALSE(player_is_playing(player.state));

  seek(player.state, -3);
  EXPECT_EQ(player_position(player.state), 0);
  seek(player.state, 1000);
  EXPECT_EQ(player_position(player.state), 100) << "kept inside the plan";
}

TEST(PlayerClock, AnUnknownFrameRateSnapsToThirtyAFrame) {
  PlayerState state("ffmpeg-not-run", {file_piece(0, 100, "/videos/unknown.mp4")});
  // Sound without a picture: the file is known, yet it has no frame rate to offer. The grid is
  // then 1/30 s, and 1.0166 × 30 = 30.498 lands on frame 30, exactly 1.0.
  remember_media_info(state, "/videos/unknown.mp4", MediaInfo{.duration = 100, .has_sound = true});
  EXPECT_EQ(snap_to_frame(state, 1.0166).time, 1.0);
  EXPECT_FALSE(fps_at(state, 1));
}

TEST(PlayerClock, SpeedIsClampedAndAnUnchangedSpeedChangesNothing) {
  Player player;
  set_speed(player.state, 10);
  EXPECT_EQ(player_speed(player.state), 4);
  set_speed(player.state, 0.1);
  EXPECT_EQ(player_speed(player.state), 0.25);
  // A negative speed is clamped to the lower limit like any other value that is too small; there
  // is no reverse playback.
  set_speed(player.state, -2);
  EXPECT_EQ(player_speed(player.state), 0.25);

  play(player.state);
  mark_started(player.state, player.generation());
  const auto before = player.generation();
  // 0.25 is already in force from the clamping above, so this call must not restart the clock,
  // which would make the playback begin again for nothing.
  set_speed(player.state, 0.25);
  EXPECT_EQ(player.generation(), before);
  set_speed(player.state, 2);
  EXPECT_EQ(player.generation(), before + 1) << "a change while playing restarts the clock";
}

TEST(PlayerClock, PlayingAtDoubleSpeedRunsTwiceAsFastAndStopsAtTheEnd) {
  Player player({file_piece(0, 0.4)});
  set_speed(player.state, 2);
  play(player.state);
  mark_started(player.state, player.generation());
  // The outer readings enclose both position reads and the inner ones lie between them. The
  // position must therefore move at least twice the inner span and at most twice the outer one,
  // however late the thread wakes; 1e-9 absorbs rounding.
  const double outer_start = seconds_now();
  const double first = player_position(player.state);
  const double inner_start = seconds_now();
  std::this_thread::sleep_for(50ms);
  const double inner_end = seconds_now();
  const double second = player_position(player.state);
  const double outer_end = seconds_now();
  // At double speed the 0.4 s plan is over after 0.2 s. On a slow machine the second read may
  // already be capped at the end, and the lower bound would then fail without a fault in the
  // clock.
  if (second < 0.4) {
    EXPECT_GE(second - first, 2 * (inner_end - inner_start) - 1e-9);
    EXPECT_LE(second - first, 2 * (outer_end - outer_start) + 1e-9);
  }
  // Both sleeps together last at least 300 ms, or 0.6 s of timeline at speed 2, so the position
  // has surely met the cap.
  std::this_thread::sleep_for(250ms);
  EXPECT_EQ(player_position(player.state), 0.4) << "never past the plan's length";
}

TEST(PlayerClock, TheClockWaitsForTheFirstFrameOfAGeneration) {
  Player player;
  seek(player.state, 5);
  play(player.state);
  // A clock that counted from `play` would stand at 5.03 or later after this sleep.
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(player_position(player.state), 5) << "no picture yet, no movement";
  EXPECT_FALSE(player_clock_advancing(player.state));
  mark_started(player.state, player.generation());
  EXPECT_TRUE(player_clock_advancing(player.state));
  // Needs about 20 ms of real playing; true means the time was reached, not that the wait was
  // broken off.
  EXPECT_TRUE(wait_until(player.state, player.generation(), 5.02));
}

TEST(PlayerClock, PauseThenPlayResumesWithoutANewGeneration) {
  Player player;
  play(player.state);
  mark_started(player.state, player.generation());
  std::this_thread::sleep_for(20ms);
  pause(player.state);
  const double paused_at = player_position(player.state);
  EXPECT_GT(paused_at, 0);
  const auto generation = player.generation();
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(player_position(player.state), paused_at);
  // No `mark_started` follows: the generation was already started before the pause, so play can
  // carry on from it. The upper bound is wide to leave room for a slow scheduler.
  play(player.state);
  EXPECT_EQ(player.generation(), generation);
  EXPECT_GE(player_position(player.state), paused_at);
  EXPECT_LT(player_position(player.state), paused_at + 1);
}

TEST(PlayerClock, PlayAfterTheEndStartsOverWithANewGeneration) {
  Player player;
  {
    // Puts the player at the end of its 100 s plan by hand. `running` stays true, so the test also
    // shows that `play` doesn't take an ended player for one that is still playing.
    std::lock_guard lock(player.state.clock_lock);
    player.state.base = 100;
    player.state.ended = true;
    player.state.running = true;
  }
  const auto generation = player.generation();
  play(player.state);
  EXPECT_EQ(player.generation(), generation + 1);
  EXPECT_EQ(player_position(player.state), 0);
  EXPECT_TRUE(player_is_playing(player.state));
}

TEST(PlayerClock, VolumeIsClamped) {
  Player player;
  set_volume(player.state, 1.5f);
  EXPECT_EQ(player.state.volume->load(), 1.0f);
  set_volume(player.state, -1.0f);
  EXPECT_EQ(player.state.volume->load(), 0.0f);
  set_volume(player.state, 0.3f);
  EXPECT_EQ(player.state.volume->load(), 0.3f);
}

TEST(PlayerClock, WithSoundEveryRestartStartsAFreshAudioClock) {
  Player player;
  {
    // No sound thread runs here, so the flag is set by hand; it makes the next restart choose an
    // audio clock instead of the system clock.
    std::lock_guard lock(player.state.clock_lock);
    player.state.has_sound = true;
  }
  seek(player.state, 10);
  play(player.state);
  mark_started(player.state, player.generation());
  std::shared_ptr<AudioClock> device;
  {
    std::lock_guard lock(player.state.clock_lock);
    EXPECT_EQ(player.state.clock_kind, ClockKind::fresh_audio);
    // What the sound side does when it attaches its device's clock.
    device = std::make_shared<AudioClock>();
    // 48000 frames at 48000 per second are 1 s; at speed 1 on a base of 10 the position is 11.
    device->played = 48000;
    player.state.audio_clock = device;
    player.state.audio_rate = 48000;
    player.state.clock_kind = ClockKind::audio_output;
  }
  EXPECT_DOUBLE_EQ(player_position(player.state), 11) << "one second played by the device";
  // If the old device clock survived the seek, its 48000 frames would still count and the position
  // would read 21.
  seek(player.state, 20);
  mark_started(player.state, player.generation());
  EXPECT_EQ(player_position(player.state), 20) << "the fresh clock holds the position at the seek";
  std::lock_guard lock(player.state.clock_lock);
  // `device` still holds the old clock, so a new one can't have been given the same address and
  // the pointer comparison is reliable.
  EXPECT_NE(player.state.audio_clock, device);
  EXPECT_EQ(player.state.clock_kind, ClockKind::fresh_audio);
}

TEST(PlayerClock, WaitsEndOnANewGenerationOrAStop) {
  Player player;
  const auto generation = player.generation();
  // Paused, the position never gets to 50, so only the seek's new generation can end the wait.
  // Should the seek come first, the generation passed in is already stale and the answer is the
  // same.
  std::thread seeker([&] {
    std::this_thread::sleep_for(20ms);
    seek(player.state, 3);
  });
  EXPECT_FALSE(wait_until(player.state, generation, 50)) << "paused: waits until the seek";
  seeker.join();
  // This time the generation passed in is current, so the false can come only from the stop.
  std::thread stopper([&] {
    std::this_thread::sleep_for(20ms);
    stop_player_threads(player.state);
  });
  EXPECT_FALSE(wait_until(player.state, player.generation(), 50));
  stopper.join();
}

TEST(PlayerClock, StartedIsHeardOnlyWhenTheClockStartsWhilePlaying) {
  Player player;
  std::vector<PlayerEvent> heard;
  // With no player threads, the listener runs inside the calls below on this thread, so the vector
  // needs no lock.
  set_listener(player.state, [&](PlayerEvent event) { heard.push_back(event); });
  mark_started(player.state, player.generation());
  EXPECT_TRUE(heard.empty()) << "paused";
  // The seek raises the generation; the earlier one was already started while paused and could not
  // be started again.
  seek(player.state, 1);
  play(player.state);
  mark_started(player.state, player.generation() - 1);
  EXPECT_TRUE(heard.empty()) << "a stale generation starts nothing";
  mark_started(player.state, player.generation());
  // The repeated call must stay silent, since the clock of this generation already runs: exactly
  // one event is expected.
  mark_started(player.state, player.generation());
  EXPECT_EQ(heard, std::vector<PlayerEvent>{PlayerEvent::started});
}

TEST(PlayerClock, WaitingMeansHoldingAtAGapWhilePlaying) {
  // The second piece has no source, so 10 to 20 is black and the seek to 12 lands inside it.
  Player player({file_piece(0, 10), PlanPiece{.start = 10, .length = 10}});
  seek(player.state, 12);
  play(player.state);
  EXPECT_FALSE(player_waiting(player.state)) << "a player that plays through gaps never waits";
  rebase_clock(player.state, true);
  EXPECT_TRUE(player_waiting(player.state));
  pause(player.state);
  EXPECT_FALSE(player_waiting(player.state));
  // Still holding at gaps and playing, but 5 lies in the file piece, so there is footage and
  // nothing to wait for.
  seek(player.state, 5);
  play(player.state);
  EXPECT_FALSE(player_waiting(player.state));
}

TEST(ReplacePlan, APieceThatOnlyGrewKeepsPlaying) {
  Player player({file_piece(0, 30)});
  seek(player.state, 10);
  // Read after the seek, which raises the generation itself.
  const auto generation = player.generation();
  replace_plan(player.state, {file_piece(0, 60)});
  EXPECT_EQ(player.generation(), generation);
  EXPECT_EQ(plan_length(player.state), 60);

  // Start and length stay the same, so the changed source alone must cause the restart, with the
  // position kept.
  replace_plan(player.state, {file_piece(0, 60, "/videos/b.mp4")});
  EXPECT_EQ(player.generation(), generation + 1) << "another file under the playhead";
  EXPECT_EQ(player_position(player.state), 10);
}

TEST(ReplacePlan, ALongerPlanAfterTheEndRestartsAtTheOldEnd) {
  Player player({file_piece(0, 30)});
  {
    // Ended and paused at 30, the old plan's length. The new plan runs to 50, and 30 becomes the
    // start of its second piece.
    std::lock_guard lock(player.state.clock_lock);
    player.state.base = 30;
    player.state.ended = true;
  }
  const auto generation = player.generation();
  replace_plan(player.state, {file_piece(0, 30), file_piece(30, 20, "/videos/b.mp4")});
  EXPECT_EQ(player.generation(), generation + 1);
  EXPECT_EQ(player_position(player.state), 30);
  EXPECT_FALSE(player_is_playing(player.state));
  std::lock_guard lock(player.state.clock_lock);
  EXPECT_FALSE(player.state.ended);
}

TEST(ReplacePlan, AnEmptyPlanStopsPlayback) {
  Player player;
  play(player.state);
  // With no piece left to stand on, playing stops and the position falls back to 0.
  replace_plan(player.state, {});
  EXPECT_FALSE(player_is_playing(player.state));
  EXPECT_EQ(player_position(player.state), 0);
}

}  // namespace
}  // namespace wq
