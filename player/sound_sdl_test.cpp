#include "player/sound_sdl.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <thread>

#include "core/testing/proc_scan.h"
#include "core/testing/scoped_env.h"
#include "player/clock.h"
#include "player/sound.h"
#include "player/testing/coded_media.h"
#include "player/testing/logging_audio_host.h"
#include "player/testing/sound_player.h"

// Every test here chooses SDL's driver: "dummy" calls back at about the
// device's pace and plays nothing, "disk" writes every sample to a file.

namespace wq {
namespace {

using namespace std::chrono_literals;
using testing::ScopedEnv;
using testing::SoundPlayer;

// Plays `plan` to its end and waits until the player is gone, so that its
// output (and SDL's audio with it) is closed.
void play_to_the_end(Plan plan, double speed = 1, float volume = 1) {
  std::weak_ptr<PlayerState> weak;
  {
    SoundPlayer player(std::move(plan), sdl_audio_host());
    weak = player.state;
    ASSERT_TRUE(player.wait_for_sound());
    set_speed(*player.state, speed);
    set_volume(*player.state, volume);
    play(*player.state);
    ASSERT_TRUE(player.wait_for_end());
  }
  ASSERT_TRUE(testing::eventually([&] { return weak.expired(); }));
}

// The left channel of a stereo float file, between its first and last sound.
std::vector<float> sounding_left(const std::vector<float>& stereo) {
  std::size_t first = stereo.size();
  std::size_t last = 0;
  for (std::size_t index = 0; index < stereo.size(); index += 2) {
    if (stereo[index] == 0.0f) continue;
    first = std::min(first, index);
    last = index;
  }
  std::vector<float> left;
  for (std::size_t index = first; index <= last && index < stereo.size(); index += 2)
    left.push_back(stereo[index]);
  return left;
}

double peak(const std::vector<float>& samples) {
  double highest = 0;
  for (const float sample : samples) highest = std::max(highest, std::abs(static_cast<double>(sample)));
  return highest;
}

// ALSA with a card that isn't there, as on a machine without sound: the
// output doesn't open, and what ALSA writes while SDL probes for a device
// stays off the terminal (the player says once that it plays silently).
TEST(SdlAudio, AlsaProbingWithoutADeviceStaysOffTheTerminal) {
  ScopedEnv driver("SDL_AUDIODRIVER", "alsa");
  ScopedEnv card("ALSA_CARD", "wrenquill-no-such-card");
  ::testing::internal::CaptureStderr();
  auto output = open_audio_output(*sdl_audio_host());
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(output);
  EXPECT_EQ(said.find("ALSA lib"), std::string::npos) << said;
}

// ALSA is kept quiet only while SDL looks for a device: whatever else in
// the process opens ALSA afterwards (the page's own media does) is heard
// as ALSA says it.
TEST(SdlAudio, AlsaSpeaksAgainOnceSdlHasLooked) {
  ScopedEnv driver("SDL_AUDIODRIVER", "alsa");
  ScopedEnv card("ALSA_CARD", "wrenquill-no-such-card");
  EXPECT_FALSE(open_audio_output(*sdl_audio_host()));
  void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
  // SDL is built on ALSA here, so its library is installed with the program.
  ASSERT_NE(alsa, nullptr) << dlerror();
  using Open = int (*)(void**, const char*, int, int);
  using Close = int (*)(void*);
  const auto open = reinterpret_cast<Open>(dlsym(alsa, "snd_pcm_open"));
  const auto close = reinterpret_cast<Close>(dlsym(alsa, "snd_pcm_close"));
  ASSERT_TRUE(open && close);
  ::testing::internal::CaptureStderr();
  void* pcm = nullptr;
  const int opened = open(&pcm, "hw:wrenquill-no-such-card", 0, 0);
  const std::string said = ::testing::internal::GetCapturedStderr();
  if (opened == 0) close(pcm);
  EXPECT_NE(opened, 0);
  EXPECT_NE(said.find("ALSA lib"), std::string::npos) << said;
  dlclose(alsa);
}

TEST(SdlAudio, TheDummyDeviceRunsStereoFloatsInBuffersOf1024Frames) {
  ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
  auto host = std::make_shared<testing::LoggingAudioHost>(sdl_audio_host());
  auto output = open_audio_output(*host);
  ASSERT_TRUE(output);
  EXPECT_EQ(output->rate, 48000u);
  EXPECT_EQ(host->running(), (OutputConfig{.channels = 2, .rate = 48000, .format = SampleFormat::f32}));
  ASSERT_TRUE(testing::eventually([&] { return host->log().records().size() >= 3; }));
  for (const auto& record : host->log().records()) EXPECT_EQ(record.frames, 1024u);
  EXPECT_FALSE(output->stream->lost());
  output.reset();

  ScopedEnv no_driver("SDL_AUDIODRIVER", "no-such-driver");
  EXPECT_FALSE(open_audio_output(*sdl_audio_host())) << "SDL's audio was shut down with the output";
}

TEST(SdlAudio, ThePositionIsWhatTheDevicePlayed) {
  ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
  testing::TempDir dir;
  const auto tone = testing::make_tone(dir / "tone.flac", 440, 10);
  SoundPlayer player({testing::file_piece(tone, 0, 10, 0)}, sdl_audio_host());
  ASSERT_TRUE(player.wait_for_sound());
  seek(*player.state, 2);
  play(*player.state);
  const auto clock = player.wait_for_output_clock();
  ASSERT_TRUE(clock);
  for (int look = 0; look < 20; ++look) {
    std::this_thread::sleep_for(20ms);
    std::lock_guard lock(player.state->clock_lock);
    ASSERT_EQ(player.state->audio_clock, clock);
    const double position = position_locked(*player.state);
    std::lock_guard audio(clock->lock);
    const double played = 2 + static_cast<double>(clock->played) / 48000;
    EXPECT_GE(position, played);
    EXPECT_LE(position, played + clock->cap + 1e-9) << "at most one buffer ahead";
    EXPECT_LE(clock->cap, 1024.0 / 48000);
  }
  // On a busy machine the device plays late, but it plays.
  EXPECT_TRUE(testing::eventually([&] { return player_position(*player.state) > 2.1; }));
}

TEST(SdlAudio, TheClockWaitsForTheFirstPicture) {
  ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
  testing::TempDir dir;
  const auto video = testing::make_coded_video(dir / "a.mp4", {.seconds = 4, .sound = true});
  // A stand-in FFmpeg whose video decoders take 1.5 s to start.
  testing::write_file(dir / "ffmpeg",
                      "#!/bin/sh\ncase \"$*\" in *0:v:0*) sleep 1.5;; esac\nexec ffmpeg \"$@\"\n", true);
  SoundPlayer player({testing::file_piece(video, 0, 4)}, sdl_audio_host(), dir / "ffmpeg");
  ASSERT_TRUE(player.wait_for_sound());
  const auto asked = std::chrono::steady_clock::now();
  play(*player.state);
  std::this_thread::sleep_for(700ms);
  EXPECT_EQ(player_position(*player.state), 0) << "sound is queued, but there is no picture yet";
  ASSERT_TRUE(player.wait_for_output_clock());
  const auto records = player.recorder->records();
  const auto started = std::find_if(records.begin(), records.end(), [](const PlayerRecord& record) {
    return record.event == PlayerEvent::started;
  });
  ASSERT_NE(started, records.end());
  EXPECT_GE(started->at - asked, 1400ms);
  ASSERT_TRUE(player.recorder->wait_for(
      [](const auto& records) {
        return std::any_of(records.begin(), records.end(),
                           [](const PlayerRecord& record) { return record.event == PlayerEvent::frame; });
      },
      20s));
}

TEST(SdlAudio, ThePreparedDecoderOfTheNextPieceIsTakenOver) {
  ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
  testing::TempDir dir;
  const auto tone = testing::make_tone(dir / "tone.flac", 440, 4);
  SoundPlayer player({testing::file_piece(tone, 0, 1.5), testing::file_piece(tone, 1.5, 1.5, 1.5)},
                     sdl_audio_host());
  ASSERT_TRUE(player.wait_for_sound());
  play(*player.state);
  ASSERT_TRUE(player.wait_for_end());
  EXPECT_EQ(player.state->counters.figures().audio_decoders_started, 2u) << "one per piece, none more";
  EXPECT_EQ(player_position(*player.state), 3);
}

TEST(SdlAudio, ATwiceAsFastToneKeepsItsPitchAndTheVolumeScalesIt) {
  ScopedEnv driver("SDL_AUDIODRIVER", "disk");
  testing::TempDir dir;
  const auto tone = testing::make_tone(dir / "tone.flac", 1000, 2);
  const Plan plan{testing::file_piece(tone, 0, 2)};
  std::vector<float> full;
  std::vector<float> half;
  {
    ScopedEnv file("SDL_DISKAUDIOFILE", (dir / "full.raw").string());
    play_to_the_end(plan, 2);
    full = sounding_left(testing::read_float_file(dir / "full.raw"));
  }
  {
    ScopedEnv file("SDL_DISKAUDIOFILE", (dir / "half.raw").string());
    play_to_the_end(plan, 2, 0.5);
    half = sounding_left(testing::read_float_file(dir / "half.raw"));
  }
  ASSERT_GT(full.size(), 40000u);
  EXPECT_NEAR(static_cast<double>(full.size()) / 48000, 1.0, 0.03) << "2 s at speed 2";
  std::size_t rises = 0;
  for (std::size_t index = 1; index < full.size(); ++index)
    if (full[index - 1] < 0 && full[index] >= 0) ++rises;
  EXPECT_NEAR(static_cast<double>(rises) / (static_cast<double>(full.size()) / 48000), 1000, 10)
      << "still 1 kHz";
  EXPECT_NEAR(peak(half) / peak(full), 0.5, 0.01);
}

TEST(SdlAudio, WithoutADeviceThePositionFollowsTheWallClock) {
  ScopedEnv driver("SDL_AUDIODRIVER", "no-such-driver");
  SoundPlayer player({PlanPiece{.start = 0, .length = 60}}, sdl_audio_host());
  play(*player.state);
  ASSERT_TRUE(testing::eventually([&] { return player_position(*player.state) > 0; }));
  {
    std::lock_guard lock(player.state->clock_lock);
    EXPECT_FALSE(player.state->has_sound);
  }
  // A position and the wall time read together, retried when the reading
  // was interrupted for more than a millisecond.
  const auto reading = [&] {
    while (true) {
      const auto before = std::chrono::steady_clock::now();
      const double position = player_position(*player.state);
      const auto after = std::chrono::steady_clock::now();
      if (after - before < 1ms)
        return std::pair{
            position,
            std::chrono::duration<double>((before + (after - before) / 2).time_since_epoch()).count()};
    }
  };
  const auto [first_position, first_time] = reading();
  std::this_thread::sleep_for(10s);
  const auto [last_position, last_time] = reading();
  EXPECT_NEAR((last_position - first_position) / (last_time - first_time), 1.0, 0.005);
}

}  // namespace
}  // namespace wq
