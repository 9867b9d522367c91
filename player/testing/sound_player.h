#pragma once
// A running player with sound, for the sound side's tests, and the sound
// files they play, made at test time by the real FFmpeg.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "player/audio_host.h"
#include "player/recording_listener.h"
#include "player/testing/fake_audio_host.h"
#include "player/timeline.h"

namespace wq::testing {

// A sound file holding the constant level `level` (of full scale) for
// `seconds`: every sample is the same non-zero value, so where the sound
// starts and ends shows sample by sample.
std::filesystem::path make_level_sound(const std::filesystem::path& output, double seconds,
                                       double level = 0.5);
// A sine tone of `frequency` Hz for `seconds`.
std::filesystem::path make_tone(const std::filesystem::path& output, double frequency, double seconds);

// A player started on `host`, stopped when the test ends.
struct SoundPlayer {
  SoundPlayer(Plan plan, std::shared_ptr<AudioHost> host, std::filesystem::path ffmpeg = "ffmpeg");
  ~SoundPlayer();
  SoundPlayer(const SoundPlayer&) = delete;
  SoundPlayer& operator=(const SoundPlayer&) = delete;

  // Waits until the sound side has an output (false when it has none in time).
  bool wait_for_sound(std::chrono::milliseconds limit = std::chrono::seconds(20));
  // Waits until the player's clock is the output's (the sound side attached
  // it) and answers that clock; none when that doesn't happen in time.
  std::shared_ptr<AudioClock> wait_for_output_clock(
      std::chrono::milliseconds limit = std::chrono::seconds(20));
  // Waits until the plan was played to its end.
  bool wait_for_end(std::chrono::milliseconds limit = std::chrono::seconds(60));

  std::shared_ptr<PlayerState> state;
  std::shared_ptr<RecordingListener> recorder;
};

// The samples of a file of 32-bit floats (what SDL's disk driver wrote).
std::vector<float> read_float_file(const std::filesystem::path& file);

// The frames the device played of each `frames`-frame buffer pulled through
// `host`'s callback (those that made `clock` count), left channel only,
// until `wanted` frames were played. A buffer the queue couldn't fill is
// followed by a short sleep, so the sound thread can catch up.
std::vector<float> pull_played(FakeAudioHost& host, AudioClock& clock, std::size_t wanted,
                               std::size_t frames = 1024);

}  // namespace wq::testing
