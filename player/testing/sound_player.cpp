/*
 * Makes test sounds, runs a player on a given audio host and waits for what it does. The
 * constructor starts the player and attaches a recorder; the waits then poll the player's state
 * under its clock lock or look for a recorded event. Pulling acts as the device: it takes buffers
 * from the fake host and keeps the frames the clock counted.
 */
#include "player/testing/sound_player.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "core/base/number_text.h"
#include "core/base/error.h"
#include "core/media/testing/media_fixtures.h"
#include "core/testing/proc_scan.h"
#include "player/clock.h"
#include "player/testing/fake_audio_host.h"

namespace wq::testing {

std::filesystem::path make_level_sound(const std::filesystem::path& output, double seconds, double level) {
  return make_media(output, {"-f", "lavfi", "-i",
                             "aevalsrc=" + shortest_decimal(level) + ":s=48000:d=" + shortest_decimal(seconds)});
}

std::filesystem::path make_tone(const std::filesystem::path& output, double frequency, double seconds) {
  return make_media(
      output,
      {"-f", "lavfi", "-i", "sine=f=" + shortest_decimal(frequency) + ":r=48000:d=" + shortest_decimal(seconds)});
}

// Throws when the player can't start. The destructor doesn't run then, so it needs no check for a
// missing state.
SoundPlayer::SoundPlayer(Plan plan, std::shared_ptr<AudioHost> host, std::filesystem::path ffmpeg) {
  auto started = start_player(ffmpeg, std::move(plan), std::move(host));
  if (!started) throw std::runtime_error(started.error().text());
  state = started->state;
  recorder = RecordingListener::attach(state);
}

SoundPlayer::~SoundPlayer() {
  stop_player_threads(*state);
}

bool SoundPlayer::wait_for_sound(std::chrono::milliseconds limit) {
  return eventually(
      [&] {
        std::lock_guard lock(state->clock_lock);
        return state->has_sound;
      },
      limit);
}

std::shared_ptr<AudioClock> SoundPlayer::wait_for_output_clock(std::chrono::milliseconds limit) {
  // Stays null when the limit passes. The kind and the pointer are read under one lock, so they
  // belong together.
  std::shared_ptr<AudioClock> clock;
  eventually(
      [&] {
        std::lock_guard lock(state->clock_lock);
        if (state->clock_kind == ClockKind::audio_output) clock = state->audio_clock;
        return clock != nullptr;
      },
      limit);
  return clock;
}

bool SoundPlayer::wait_for_end(std::chrono::milliseconds limit) {
  return recorder->wait_for(
      [](const std::vector<PlayerRecord>& records) {
        return std::any_of(records.begin(), records.end(),
                           [](const PlayerRecord& record) { return record.event == PlayerEvent::ended; });
      },
      limit);
}

std::vector<float> read_float_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  // The extra parentheses keep this line from being parsed as a function declaration. A file that
  // can't be opened gives no samples.
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<float> samples(bytes.size() / sizeof(float));
  std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
  return samples;
}

// Expects interleaved stereo floats with the played frames at the front of each buffer. Answers
// fewer frames than wanted when 60 seconds pass first.
std::vector<float> pull_played(FakeAudioHost& host, AudioClock& clock, std::size_t wanted,
                               std::size_t frames) {
  const auto played = [&] {
    std::lock_guard lock(clock.lock);
    return clock.played;
  };
  std::vector<float> left;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (left.size() < wanted && std::chrono::steady_clock::now() < give_up) {
    const std::uint64_t before = played();
    // The last pull asks just for what is missing: with 4000 wanted and 3072 taken, 928 frames
    // instead of 1024.
    const std::vector<float> samples = float_samples(host.pull(std::min(frames, wanted - left.size())));
    const std::uint64_t count = played() - before;
    for (std::uint64_t frame = 0; frame < count; ++frame) left.push_back(samples[2 * frame]);
    // 1024 frames hold 2048 samples; if the clock moved by 600, 1200 < 2048 shows that the queue
    // ran short.
    if (count * 2 < samples.size()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return left;
}

}  // namespace wq::testing
