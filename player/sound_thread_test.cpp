#include "player/sound_thread.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "core/testing/proc_scan.h"
#include "core/media/testing/media_fixtures.h"
#include "core/testing/scoped_env.h"
#include "player/clock.h"
#include "player/testing/coded_media.h"
#include "player/testing/fake_audio_host.h"
#include "player/testing/noted_ffmpeg.h"
#include "player/testing/sound_player.h"

namespace wq {
namespace {

using namespace std::chrono_literals;
using testing::FakeAudioHost;
using testing::SoundPlayer;

PlanPiece black_piece(double start, double length) {
  return PlanPiece{.start = start, .length = length};
}

// A player on a fake device, for the sound thread's tests.
struct FakeSoundPlayer {
  explicit FakeSoundPlayer(Plan plan, std::filesystem::path ffmpeg = "ffmpeg")
      : host(std::make_shared<FakeAudioHost>()), player(std::move(plan), host, std::move(ffmpeg)) {}
  // Plays and waits until the position follows the device: the device's
  // clock, none when that doesn't happen in time.
  std::shared_ptr<AudioClock> play_on_the_device() {
    if (!player.wait_for_sound()) return nullptr;
    play(*player.state);
    return player.wait_for_output_clock();
  }
  // What the device played, left channel: see `pull_played`.
  std::vector<float> pull(AudioClock& clock, std::size_t frames) {
    return testing::pull_played(*host, clock, frames);
  }
  std::shared_ptr<FakeAudioHost> host;
  SoundPlayer player;
};

// The index of the first frame from `from` on whose sample is (or is not) silent.
std::size_t first_where(const std::vector<float>& left, std::size_t from, bool silent) {
  for (std::size_t frame = from; frame < left.size(); ++frame)
    if ((left[frame] == 0.0f) == silent) return frame;
  return left.size();
}

TEST(AttachAudioClock, SwitchesOnlyTheCurrentRunningGeneration) {
  PlayerState state("ffmpeg-not-run", {black_piece(0, 10)});
  auto recorder = RecordingListener::attach(std::shared_ptr<PlayerState>(&state, [](PlayerState*) {}));
  AudioOutput output;
  output.underruns->store(5);
  {
    std::lock_guard lock(state.clock_lock);
    state.has_sound = true;
    state.playing = true;
    restart_clock_locked(state, 4);
  }
  const std::uint64_t generation = state.generation;
  EXPECT_EQ(attach_audio_clock(state, output, generation + 1, 48000), AttachOutcome::stale);
  EXPECT_EQ(attach_audio_clock(state, output, generation, 48000), AttachOutcome::not_yet)
      << "no first picture";
  EXPECT_EQ(state.clock_kind, ClockKind::fresh_audio);
  EXPECT_FALSE(output.flowing->load());

  mark_started(state, generation);
  note_played(*output.clock, 4800, 48000);  // what the device had played before is forgotten
  EXPECT_EQ(attach_audio_clock(state, output, generation, 48000), AttachOutcome::attached);
  EXPECT_EQ(state.clock_kind, ClockKind::audio_output);
  EXPECT_EQ(state.audio_clock, output.clock);
  EXPECT_EQ(state.audio_rate, 48000u);
  EXPECT_TRUE(output.flowing->load());
  EXPECT_EQ(output.underruns->load(), 0u) << "underruns from before the switch are dropped";
  EXPECT_EQ(output.clock->played, 0u);
  EXPECT_EQ(player_position(state), 4) << "the position goes on from base";
  EXPECT_EQ(state.generation, generation);
  EXPECT_EQ(recorder->count(PlayerEvent::started), 1u);

  note_played(*output.clock, 24000, 48000);
  EXPECT_NEAR(player_position(state), 4.5, 24000.0 / 48000 + 1e-9) << "half a second played, within the cap";
  EXPECT_GE(player_position(state), 4.5);

  pause(state);
  EXPECT_EQ(attach_audio_clock(state, output, generation, 48000), AttachOutcome::stale) << "paused";
  set_listener(state, nullptr);
}

TEST(SoundThread, SilencePiecesAndCutsAtPieceEndsCountFramesExactly) {
  testing::TempDir dir;
  const auto level = testing::make_level_sound(dir / "level.flac", 2);
  // At speed 2 and 48000 Hz a frame covers 1/24000 s: 1 s of sound is
  // 24000 frames, the 10 s gap 240000.
  FakeSoundPlayer sound(
      {testing::file_piece(level, 0, 1), black_piece(1, 10), testing::file_piece(level, 11, 1)});
  set_speed(*sound.player.state, 2);
  const auto clock = sound.play_on_the_device();
  ASSERT_TRUE(clock);
  const auto left = sound.pull(*clock, 270000);
  ASSERT_EQ(left.size(), 270000u);
  const std::size_t gap = first_where(left, 0, true);
  EXPECT_EQ(gap, 24000u) << "the decoder is cut where its piece ends";
  EXPECT_EQ(first_where(left, gap, false), 264000u) << "the gap is 240000 frames of silence";
  EXPECT_EQ(first_where(left, 264000, true), left.size()) << "the next piece's sound follows";
  EXPECT_EQ(sound.player.state->counters.figures().audio_decoders_started, 2u);
}

TEST(SoundThread, SoundBeforeTheFileStartsIsSilenceNotEarlySound) {
  testing::TempDir dir;
  const auto level = testing::make_level_sound(dir / "level.flac", 2);
  // The piece plays its file from -0.5 s: FFmpeg starts at 0.
  FakeSoundPlayer sound({testing::file_piece(level, 0, 1.5, -0.5)});
  const auto clock = sound.play_on_the_device();
  ASSERT_TRUE(clock);
  const auto left = sound.pull(*clock, 48000);
  EXPECT_EQ(first_where(left, 0, false), 24000u) << "the file's sound starts 0.5 s in";
}

// Recordings of live streams often start their sound a little after their
// picture; FFmpeg writes a later stream from its first sample, without the
// silence before it. The tone comes at its own time: from the start, from a
// piece that starts inside the file, and after a seek.
TEST(SoundThread, SoundThatStartsLateInItsFileComesAtItsOwnTime) {
  testing::TempDir dir;
  constexpr double LATE = 0.476;
  struct Case {
    const char* name;
    double media_start;  // of the piece
    double seek;         // before playing
    // A sound on time beside a late picture, whose first key frame lies
    // after the start: it still sounds from the start.
    testing::LateStream late = testing::LateStream::sound;
    double offset = LATE;  // of the late stream
  };
  // A picture 2 s late has its first key frame there, and a start past the
  // file's first second still begins before it: FFmpeg's seek to such a
  // start lands on that key frame in a Matroska file.
  constexpr auto PICTURE = testing::LateStream::picture;
  // An MP4 cut past a key frame without coding again, its first frames
  // kept though they aren't key frames: the first key frame comes about
  // 2 s in, and FFmpeg's seek to a start before it lands there.
  const auto long_gop = testing::make_media(
      dir / "long-gop.mkv", {"-f", "lavfi", "-i", "testsrc2=s=160x90:r=30:d=8", "-f", "lavfi", "-i",
                             "sine=f=440:r=48000:d=8", "-c:v", "libx264", "-preset", "veryfast", "-g", "90",
                             "-keyint_min", "90", "-sc_threshold", "0", "-c:a", "aac"});
  testing::make_media(dir / "leading-frames.mp4",
                      {"-i", long_gop.string(), "-ss", "1", "-c", "copy", "-copyinkf"});
  for (const Case& c :
       {Case{"late.mp4", 0, 0}, Case{"late.mkv", 0, 0}, Case{"late.mp4", 0.2, 0}, Case{"late.mkv", 0, 0.3},
        Case{"late.ts", 0.1, 0}, Case{"late.m2ts", 0, 0}, Case{"late-picture.mp4", 0, 0, PICTURE},
        Case{"late-picture.mkv", 0, 0, PICTURE}, Case{"late-picture.avi", 0, 0, PICTURE},
        Case{"late-picture.flv", 0, 0, PICTURE}, Case{"picture-2s-late.mkv", 1.5, 0, PICTURE, 2},
        Case{"picture-2s-late.mkv", 0, 1.5, PICTURE, 2}, Case{"picture-2s-late.mp4", 1.5, 0, PICTURE, 2},
        Case{"picture-2s-late.avi", 1.5, 0, PICTURE, 2}, Case{"picture-2s-late.flv", 1.5, 0, PICTURE, 2},
        Case{"picture-6s-late.ts", 5.5, 0, PICTURE, 6}, Case{"leading-frames.mp4", 1.2, 0, PICTURE, 0}}) {
    SCOPED_TRACE(::testing::Message() << c.name << " from " << c.media_start << ", seek " << c.seek);
    const auto file = dir / c.name;
    if (!std::filesystem::exists(file)) testing::make_late_stream_media(file, c.late, c.offset);
    FakeSoundPlayer sound({testing::file_piece(file, 0, 3, c.media_start)});
    if (c.seek > 0) seek(*sound.player.state, c.seek);
    const auto clock = sound.play_on_the_device();
    ASSERT_TRUE(clock);
    const auto left = sound.pull(*clock, 48000);
    ASSERT_EQ(left.size(), 48000u);
    std::size_t onset = 0;
    while (onset < left.size() && std::abs(left[onset]) < 0.05f) ++onset;
    // The timeline time of the first audible sample, and where the tone is
    // due: where it begins, or where the seek put the playhead after that.
    const double heard = c.seek + static_cast<double>(onset) / 48000;
    const double begins = c.late == testing::LateStream::sound ? c.offset - c.media_start : 0.0;
    EXPECT_NEAR(heard, std::max(begins, c.seek), 0.04);
  }
}

// How many FFmpeg runs noted in `bin` listed a picture's packets.
std::size_t key_frame_listings(const std::filesystem::path& bin) {
  std::size_t count = 0;
  for (const std::string& run : testing::noted_runs(bin))
    if (run.find("framecrc") != std::string::npos) ++count;
  return count;
}

// The picture's packets are listed for its first key frame only where the
// sound's decoder would seek into a file whose seek can land on that frame
// (not from near the file's start, nor in an AVI file), and once a file
// per player.
TEST(SoundThread, ListsThePicturesPacketsOnlyWhereItsSeekCouldLoseTheSound) {
  testing::TempDir dir;
  const auto ffmpeg = testing::noted_ffmpeg(dir / "bin");
  const auto listings = [&] { return key_frame_listings(dir / "bin"); };
  constexpr auto PICTURE = testing::LateStream::picture;
  struct Case {
    const char* name;
    double media_start;
    std::size_t listed;
  };
  for (const Case& c : {Case{"late.mkv", 0, 0}, Case{"late.mkv", 1.5, 1}, Case{"late.avi", 1.5, 0},
                        Case{"late.mp4", 1.5, 1}}) {
    SCOPED_TRACE(::testing::Message() << c.name << " from " << c.media_start);
    const auto file = dir / c.name;
    if (!std::filesystem::exists(file)) testing::make_late_stream_media(file, PICTURE, 2);
    const std::size_t before = listings();
    FakeSoundPlayer sound({testing::file_piece(file, 0, 3, c.media_start)}, ffmpeg);
    auto clock = sound.play_on_the_device();
    ASSERT_TRUE(clock);
    sound.pull(*clock, 4800);
    EXPECT_EQ(listings() - before, c.listed);
    // Played again from there: the listing is kept.
    seek(*sound.player.state, 0);
    clock = sound.player.wait_for_output_clock();
    ASSERT_TRUE(clock);
    sound.pull(*clock, 4800);
    EXPECT_EQ(listings() - before, c.listed);
  }
}

// A plan probed as the program's openings probe theirs has the picture's
// first key frame listed then: playing into a piece that seeks into such a
// file (an edit's next piece) starts no FFmpeg for it while the sound feeds.
TEST(SoundThread, APlanProbedAheadHasItsKeyFramesListedBeforeTheSoundPlays) {
  testing::TempDir dir;
  const auto ffmpeg = testing::noted_ffmpeg(dir / "bin");
  const auto listings = [&] { return key_frame_listings(dir / "bin"); };
  const auto file = dir / "late.mkv";
  testing::make_late_stream_media(file, testing::LateStream::picture, 2);
  const Plan plan{testing::file_piece(file, 0, 0.3, 0), testing::file_piece(file, 0.3, 1, 1.5)};
  FakeSoundPlayer sound(plan, ffmpeg);
  probe_plan_sources(*sound.player.state, plan);
  EXPECT_EQ(listings(), 1u);
  const auto clock = sound.play_on_the_device();
  ASSERT_TRUE(clock);
  const auto left = sound.pull(*clock, 48000);
  ASSERT_EQ(left.size(), 48000u);
  EXPECT_LT(first_where(left, 0, false), 48000u) << "the tone sounds";
  EXPECT_EQ(listings(), 1u);
}

// The sound the device has played, in timeline time: the player's position
// without its run-on between two device buffers; none while the position
// doesn't follow the device.
std::optional<double> sound_position(PlayerState& state) {
  std::lock_guard lock(state.clock_lock);
  if (state.clock_kind != ClockKind::audio_output || !state.audio_clock || !state.playing || !state.running)
    return std::nullopt;
  std::lock_guard audio(state.audio_clock->lock);
  return state.base + static_cast<double>(state.audio_clock->played) / state.audio_rate * state.speed;
}

// Plays the fake device as a sound card would: 10 ms of frames every 10 ms,
// until it is dropped.
class PacedDevice {
 public:
  explicit PacedDevice(FakeAudioHost& host)
      : thread_([this, &host](std::stop_token stop) {
          auto next = std::chrono::steady_clock::now();
          while (!stop.stop_requested()) {
            host.pull(480);
            next += 10ms;
            std::this_thread::sleep_until(next);
          }
        }) {}

 private:
  std::jthread thread_;
};

// Picture and sound in step, at half, normal and double speed and across a
// change of speed: no frame the player shows while the device plays comes
// more than one frame time before the sound played, and nearly every one
// within one frame time of it. The sound is read when the frame is shown,
// so a busy machine that holds up the player's thread, or its decoder (the
// player then drops frames and starts the decoder again ahead, showing its
// first frame whenever it comes), only makes a frame look later, never
// earlier; a picture that follows a wrong clock is out of step at most of
// its frames. A busy machine also shows fewer frames in a second, so the
// test plays on until it has seen twenty, however long that takes.
TEST(SoundThread, PicturesKeepInStepWithTheSoundAtEverySpeed) {
  testing::TempDir dir;
  constexpr double SECONDS = 30;
  const auto file = testing::make_coded_video(dir / "av.mp4", {.seconds = SECONDS, .sound = true});
  struct Case {
    double speed;
    std::optional<double> then;  // a change of speed halfway
  };
  for (const Case& c : {Case{1, std::nullopt}, Case{0.5, std::nullopt}, Case{2, std::nullopt}, Case{1, 2}}) {
    SCOPED_TRACE(::testing::Message() << "at " << c.speed << (c.then ? " then faster" : ""));
    FakeSoundPlayer sound({testing::file_piece(file, 0, SECONDS)});
    PlayerState& state = *sound.player.state;
    struct Shown {
      double shown;
      double sound;
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Shown> checked;
    double last_shown = -1;
    constexpr std::size_t ENOUGH = 20;
    set_listener(state, [&](PlayerEvent event) {
      if (event != PlayerEvent::frame) return;
      const auto shown = shown_time(state);
      const auto heard = sound_position(state);
      std::lock_guard lock(mutex);
      if (shown) last_shown = *shown;
      if (shown && heard) checked.push_back({*shown, *heard});
      changed.notify_all();
    });
    const auto shown_from = [&](double time, std::size_t frames = 0) {
      std::unique_lock lock(mutex);
      return changed.wait_for(lock, 60s, [&] { return last_shown >= time && checked.size() >= frames; });
    };
    set_speed(state, c.speed);
    ASSERT_TRUE(sound.player.wait_for_sound());
    play(state);
    {
      PacedDevice device(*sound.host);
      ASSERT_TRUE(shown_from(1.5, c.then ? 0 : ENOUGH));
      if (c.then) {
        set_speed(state, *c.then);
        ASSERT_TRUE(shown_from(3.5, ENOUGH));
      }
    }
    set_listener(state, nullptr);
    ASSERT_GE(checked.size(), ENOUGH) << "frames shown while the sound played";
    constexpr double FRAME_TIME = 1.0 / 30 + 1e-9;
    std::size_t in_step = 0;
    for (const Shown& frame : checked) {
      EXPECT_LE(frame.shown - frame.sound, FRAME_TIME) << "frame at " << frame.shown << " ahead of the sound";
      if (std::abs(frame.shown - frame.sound) <= FRAME_TIME) ++in_step;
    }
    EXPECT_GE(in_step * 10, checked.size() * 9) << in_step << " of " << checked.size() << " frames in step";
    EXPECT_EQ(state.counters.figures().frames_early, 0u);
  }
}

// At four times the speed with a picture decoder too slow for it: it gives
// a frame every 20 ms where 4x needs one every 8 ms, and each new one its
// first frame only 0.4 s after it has it. The player starts the decoder
// again ahead of the clock; whatever comes late, every picture it shows
// while the sound plays lies within a quarter second of the sound. A busy
// machine makes each start slower still and the first decoders' frames
// come too late to show, so the test plays on until five were shown.
TEST(SoundThread, AtFourTimesASlowPictureStaysNearTheSound) {
  testing::TempDir dir;
  constexpr double SECONDS = 40;
  const auto file = testing::make_coded_video(dir / "av.mp4", {.seconds = SECONDS, .sound = true});
  // The sound's decoder and the probes run FFmpeg as it is.
  testing::write_file(
      dir / "slow-ffmpeg",
      "#!/bin/sh\n"
      "case \"$*\" in *rawvideo*) ;; *) exec ffmpeg \"$@\" ;; esac\n"
      "first=$(mktemp)\n"
      "ffmpeg \"$@\" | { head -c 21600 > \"$first\"; sleep 0.4; cat \"$first\"; rm -f \"$first\";\n"
      "  for i in $(seq 800); do head -c 21600; sleep 0.02; done; }\n",
      true);
  FakeSoundPlayer sound({testing::file_piece(file, 0, SECONDS)}, dir / "slow-ffmpeg");
  PlayerState& state = *sound.player.state;
  struct Shown {
    double shown;
    double sound;
  };
  std::mutex mutex;
  std::vector<Shown> checked;
  set_listener(state, [&](PlayerEvent event) {
    if (event != PlayerEvent::frame) return;
    const auto shown = shown_time(state);
    const auto heard = sound_position(state);
    std::lock_guard lock(mutex);
    if (shown && heard) checked.push_back({*shown, *heard});
  });
  const auto shown_count = [&] {
    std::lock_guard lock(mutex);
    return checked.size();
  };
  set_speed(state, 4);
  ASSERT_TRUE(sound.player.wait_for_sound());
  play(state);
  {
    PacedDevice device(*sound.host);
    ASSERT_TRUE(testing::eventually(
        [&] {
          const double position = player_position(state);
          return (position >= 15 && shown_count() >= 5) || position >= SECONDS - 1;
        },
        120s));
  }
  set_listener(state, nullptr);
  std::lock_guard lock(mutex);
  ASSERT_GE(checked.size(), 5u) << "pictures shown while the sound played";
  for (const Shown& frame : checked)
    EXPECT_LE(std::abs(frame.shown - frame.sound), 0.25) << "frame at " << frame.shown;
  EXPECT_GT(state.counters.figures().decoders_started, 2u) << "the decoder was started again to catch up";
}

// A piece that grows while its sound plays (footage still downloading) is
// fed on by the decoder it has, without a gap where it used to end.
TEST(SoundThread, APieceThatGrowsWhilePlayingPlaysOnWithItsDecoder) {
  testing::TempDir dir;
  const auto level = testing::make_level_sound(dir / "level.flac", 3);
  FakeSoundPlayer sound({testing::file_piece(level, 0, 1)});
  PlayerState& state = *sound.player.state;
  const auto clock = sound.play_on_the_device();
  ASSERT_TRUE(clock);
  sound.pull(*clock, 0.2 * 48000);
  replace_plan(state, {testing::file_piece(level, 0, 3)});
  const auto left = sound.pull(*clock, 2 * 48000);
  ASSERT_EQ(left.size(), 96000u);
  EXPECT_EQ(first_where(left, 0, true), left.size()) << "no silence where the piece used to end";
  EXPECT_EQ(state.counters.figures().audio_decoders_started, 1u);
}

TEST(SoundThread, APreparedDecoderIsTakenOverOrReplacedWithThePlan) {
  testing::TempDir dir;
  const auto level = testing::make_level_sound(dir / "level.flac", 4);
  const auto other = testing::make_level_sound(dir / "other.flac", 4, 0.25);
  for (const bool replaced : {false, true}) {
    SCOPED_TRACE(replaced ? "the plan replaced" : "the same plan");
    FakeSoundPlayer sound({testing::file_piece(level, 0, 2), testing::file_piece(level, 2, 2, 2)});
    PlayerState& state = *sound.player.state;
    const auto clock = sound.play_on_the_device();
    ASSERT_TRUE(clock);
    // At 1.3 s played, the sound thread queues no further than 0.5 s and a
    // chunk ahead, short of 2 s however it is scheduled, so the plan is
    // replaced before the second piece is entered; and with less than 1 s
    // of the first piece left to queue, the second's decoder has started.
    sound.pull(*clock, 1.3 * 48000);
    ASSERT_TRUE(testing::eventually([&] { return state.counters.figures().audio_decoders_started == 2; }));
    if (replaced)
      replace_plan(state, {testing::file_piece(level, 0, 2), testing::file_piece(other, 2, 2, 2)});
    const auto left = sound.pull(*clock, 1.0 * 48000);
    ASSERT_EQ(left.size(), 48000u);
    EXPECT_EQ(first_where(left, 0, true), left.size()) << "no frame of silence where the pieces join";
    EXPECT_NEAR(left.back(), replaced ? 0.25 / std::sqrt(2) : 0.5 / std::sqrt(2), 0.01);
    EXPECT_EQ(state.counters.figures().audio_decoders_started, replaced ? 3u : 2u);
  }
}

TEST(SoundThread, AfterASeekThePositionWaitsForTheNewSound) {
  testing::TempDir dir;
  const auto level = testing::make_level_sound(dir / "level.flac", 10);
  FakeSoundPlayer sound({testing::file_piece(level, 0, 10)});
  PlayerState& state = *sound.player.state;
  auto clock = sound.play_on_the_device();
  ASSERT_TRUE(clock);
  sound.pull(*clock, 4800);
  EXPECT_GT(player_position(state), 0.09);

  seek(state, 6);
  EXPECT_EQ(player_position(state), 6);
  clock = sound.player.wait_for_output_clock();
  ASSERT_TRUE(clock);
  EXPECT_EQ(player_position(state), 6) << "nothing of the new sound was played yet";
  const auto left = sound.pull(*clock, 4800);
  EXPECT_EQ(first_where(left, 0, true), left.size()) << "0.1 s was queued when the clock was switched";
  EXPECT_NEAR(player_position(state), 6.1, 0.03);
}

TEST(SoundThread, ThePauseCommandWaitsForAMomentOfIdleness) {
  testing::TempDir dir;
  const auto level = testing::make_level_sound(dir / "level.flac", 10);
  FakeSoundPlayer sound({testing::file_piece(level, 0, 10)});
  PlayerState& state = *sound.player.state;
  ASSERT_TRUE(sound.play_on_the_device());
  pause(state);
  play(state);
  ASSERT_TRUE(sound.player.wait_for_output_clock());
  EXPECT_EQ(sound.host->pauses(), 0) << "resumed within 200 ms";
  pause(state);
  EXPECT_TRUE(testing::eventually([&] { return sound.host->pauses() == 1; }));
  EXPECT_GE(sound.host->plays(), 2) << "the device is played at every start";
}

TEST(SoundThread, UnderrunsWhileAttachedAreReportedWhenPlaybackStops) {
  testing::TempDir dir;
  const auto level = testing::make_level_sound(dir / "level.flac", 10);
  FakeSoundPlayer sound({testing::file_piece(level, 0, 10)});
  PlayerState& state = *sound.player.state;
  FakeAudioHost& host = *sound.host;
  const auto underruns = [&](int count) {
    for (int underrun = 0; underrun < count; ++underrun)
      host.report({.underrun = true, .description = "xrun"});
  };
  const auto pause_until_idle = [&](int pauses) {
    pause(state);
    EXPECT_TRUE(testing::eventually([&] { return host.pauses() == pauses; }));
  };
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(sound.play_on_the_device());
  underruns(3);
  pause_until_idle(1);
  underruns(2);  // while not attached: dropped at the next switch
  ASSERT_TRUE(sound.play_on_the_device());
  underruns(1);
  pause_until_idle(2);
  ASSERT_TRUE(sound.play_on_the_device());
  pause_until_idle(3);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "sound: 3 buffer underruns while playing\nsound: 1 buffer underrun while playing\n");
}

TEST(SoundThread, ALostDeviceIsReportedOnceAndAFailingPlayEachTime) {
  testing::TempDir dir;
  const auto level = testing::make_level_sound(dir / "level.flac", 10);
  FakeSoundPlayer sound({testing::file_piece(level, 0, 10)});
  ::testing::internal::CaptureStderr();
  auto clock = sound.play_on_the_device();
  ASSERT_TRUE(clock);
  sound.host->lose_device();
  sound.pull(*clock, 48000);  // many turns of the sound thread
  sound.host->fail_plays(true);
  pause(*sound.player.state);
  clock = sound.play_on_the_device();
  ASSERT_TRUE(clock);
  sound.pull(*clock, 24000);
  pause(*sound.player.state);
  EXPECT_TRUE(testing::eventually([&] { return sound.host->pauses() == 1; }));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "sound: the output device stopped\nsound: the device refused to play\n");
}

TEST(SoundThread, WithoutADeviceThePlayerRunsOnItsSystemClock) {
  auto host = std::make_shared<FakeAudioHost>(testing::FakeDeviceSettings{.present = false});
  SoundPlayer player({black_piece(0, 10)}, host);
  EXPECT_TRUE(testing::eventually([] { return testing::threads_named("sound") == 0; }));
  play(*player.state);
  EXPECT_TRUE(testing::eventually([&] { return player_position(*player.state) > 0.05; }));
  std::lock_guard lock(player.state->clock_lock);
  EXPECT_FALSE(player.state->has_sound);
  EXPECT_EQ(player.state->clock_kind, ClockKind::system);
}

TEST(SoundThread, NoSoundToDecodeGivesSilenceAndTheClockRunsOn) {
  testing::TempDir dir;
  const auto level = testing::make_level_sound(dir / "level.flac", 2);
  const auto picture = testing::make_coded_video(dir / "picture.mp4", {.seconds = 2});
  // A stand-in FFmpeg: probes go to the real one, audio decoders die at once.
  testing::write_file(dir / "dying", "#!/bin/sh\ncase \"$*\" in *0:a:0*) exit 1;; esac\nexec ffmpeg \"$@\"\n",
                      true);
  struct Case {
    const char* name;
    std::filesystem::path source;
    std::filesystem::path ffmpeg;
  };
  for (const Case& c :
       {Case{"a decoder that dies", level, dir / "dying"}, Case{"a file without sound", picture, "ffmpeg"}}) {
    SCOPED_TRACE(c.name);
    FakeSoundPlayer sound({testing::file_piece(c.source, 0, 1)}, c.ffmpeg);
    const auto clock = sound.play_on_the_device();
    ASSERT_TRUE(clock);
    const auto left = sound.pull(*clock, 48000);
    ASSERT_EQ(left.size(), 48000u);
    EXPECT_EQ(first_where(left, 0, false), left.size()) << "silence for the whole piece";
    EXPECT_TRUE(sound.player.wait_for_end());
  }
}

TEST(SoundThread, StoppingEndsTheThreadTheDecodersAndTheStream) {
  testing::TempDir dir;
  const auto level = testing::make_level_sound(dir / "level.flac", 10);
  std::shared_ptr<FakeAudioHost> host;
  std::weak_ptr<PlayerState> weak;
  {
    FakeSoundPlayer sound({testing::file_piece(level, 0, 5), testing::file_piece(level, 5, 5, 5)});
    host = sound.host;
    weak = sound.player.state;
    ASSERT_TRUE(sound.play_on_the_device());
    EXPECT_FALSE(testing::live_children().empty());
  }
  EXPECT_TRUE(testing::eventually([&] { return weak.expired(); }));
  EXPECT_FALSE(host->streaming());
  EXPECT_TRUE(testing::eventually([] { return testing::live_children().empty(); }));
  EXPECT_EQ(testing::threads_named("sound"), 0);
}

}  // namespace
}  // namespace wq
