/*
 * Checks the level arithmetic on generated samples, then the whole FFmpeg path on small media
 * files made for the test. Both entry points are run on the same files and must agree in levels,
 * error text and cancellation. After cancelled runs the child registry has to be empty, which
 * shows that no FFmpeg process stays registered.
 */
#include "core/media/audio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <thread>

#include "core/media/testing/media_fixtures.h"
#include "core/process/child_registry.h"
#include "core/testing/scoped_env.h"

namespace wq {
namespace {

namespace fs = std::filesystem;

// Writes the low byte first, as LevelMeter expects. The cast to unsigned makes the shift of a
// negative sample yield its plain high byte.
std::string samples(std::size_t count, const std::function<int16_t(std::size_t)>& value) {
  std::string bytes;
  for (std::size_t i = 0; i < count; ++i) {
    const auto sample = static_cast<uint16_t>(value(i));
    bytes += static_cast<char>(sample & 0xFF);
    bytes += static_cast<char>(sample >> 8);
  }
  return bytes;
}

// `chunk` must be above 0 or the loop never advances; substr shortens the last chunk by itself.
std::vector<uint8_t> levels_of(const std::string& bytes, std::size_t chunk) {
  LevelMeter meter;
  for (std::size_t at = 0; at < bytes.size(); at += chunk)
    meter.feed(std::string_view(bytes).substr(at, chunk));
  return meter.finish();
}

TEST(AudioLevels, LevelsOfSamples) {
  const auto sine = [](std::size_t i) {
    // A block of 1600 samples holds exactly 44 periods of 440 Hz, so its RMS is the peak divided
    // by the square root of 2: about -9.03 dB, and 50.97 / 60 * 255 rounds to 217.
    return static_cast<int16_t>(std::lround(16384 * std::sin(2 * std::numbers::pi * 440 * i / 16000.0)));
  };
  // 3277 / 32768 is about 0.1, or -20 dB, which gives the 170 of the constant cases.
  const struct {
    const char* name;
    std::string bytes;
    std::vector<uint8_t> levels;
  } cases[] = {
      {"constant", samples(16000, [](std::size_t) { return int16_t{3277}; }), std::vector<uint8_t>(10, 170)},
      {"one more sample", samples(16001, [](std::size_t) { return int16_t{3277}; }),
       [] {
         // Ten full blocks and one of a single sample, which is averaged over itself and so
         // reaches 170 as well. Parentheses matter here: braces would make a list of the two
         // numbers.
         std::vector<uint8_t> levels(11, 170);
         return levels;
       }()},
      {"silence", samples(3200, [](std::size_t) { return int16_t{0}; }), {0, 0}},
      {"full-scale square",
       samples(1600, [](std::size_t i) { return int16_t(i % 2 ? 32767 : -32767); }),
       {255}},
      {"sine of half scale", samples(1600, sine), {217}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(levels_of(c.bytes, 65536), c.levels) << c.name;
    EXPECT_EQ(levels_of(c.bytes, 3), c.levels) << c.name;  // every other chunk splits a sample
  }
  EXPECT_EQ(level_of_mean_square(0), 0);
  EXPECT_EQ(level_of_mean_square(1), 255);
}

TEST(AudioLevels, LevelsOfRealMedia) {
  testing::TempDir dir;
  const fs::path tone = testing::make_media(dir / "tone.flac", {"-f", "lavfi", "-i", "sine=f=440:d=10"});
  const std::atomic<bool> go{false};
  const auto levels = audio_levels("ffmpeg", tone, go);
  ASSERT_TRUE(levels) << levels.error().text();
  // Ten seconds in blocks of 0.1 s. The level checked below follows from -21.07 dB: 38.93 / 60 *
  // 255 is about 165.
  ASSERT_EQ(levels->size(), 100u);
  // FFmpeg's sine peaks at 1/8 of full scale: an RMS of about -21 dBFS.
  EXPECT_EQ((*levels)[50], 165);

  const fs::path pictures = testing::make_media(
      dir / "pictures.mp4", {"-f", "lavfi", "-i", "testsrc2=s=64x48:d=1", "-c:v", "libx264"});
  EXPECT_TRUE(audio_levels("ffmpeg", pictures, go).value().empty());

  // Starts like a WAV file but holds no usable sound. Only the prefix is compared, since the rest
  // of the message is FFmpeg's own text.
  testing::write_file(dir / "broken.wav", "RIFF????WAVEnot really");
  auto broken = audio_levels("ffmpeg", dir / "broken.wav", go);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().text().rfind("ffmpeg failed: ", 0), 0u) << broken.error().text();

  // Set before the call, so the run has to end as canceled however short the file is.
  const std::atomic<bool> stop{true};
  auto stopped = audio_levels("ffmpeg", tone, stop);
  ASSERT_FALSE(stopped);
  EXPECT_TRUE(stopped.error().is_canceled());
  EXPECT_TRUE(child_registry().pids().empty());
}

// The decode that starts before the caller's probe has answered gives what
// the probing one gives, and asks for the probe only when it fails: a file
// of pictures alone then has no levels, any other failure is the decode's.
TEST(AudioLevels, TheDecodeBesideTheProbeGivesTheSameLevels) {
  testing::TempDir dir;
  // 7.25 s does not divide into whole 0.1 s blocks, so the shorter last block is compared too.
  const fs::path tone = testing::make_media(dir / "tone.m4a", {"-f", "lavfi", "-i", "sine=f=440:d=7.25"});
  const fs::path pictures = testing::make_media(
      dir / "pictures.mp4", {"-f", "lavfi", "-i", "testsrc2=s=64x48:d=1", "-c:v", "libx264"});
  const fs::path broken = dir / "broken.wav";
  testing::write_file(broken, "RIFF????WAVEnot really");
  const std::atomic<bool> go{false}, stop{true};
  const struct {
    const char* name;
    fs::path media;
    // A reference, because an atomic cannot be copied into the table.
    const std::atomic<bool>& stop;
    // Whether the decode's outcome should lead to a probe: a failure does, a success or a cancel
    // does not.
    bool asks;
  } cases[] = {
      {"sound", tone, go, false},
      {"pictures alone", pictures, go, true},
      {"unreadable", broken, go, true},
      {"stopped", tone, stop, false},
  };
  for (const auto& c : cases) {
    int asked = 0;
    // Counts its calls, which shows that the probe is asked at most once and not for a cancel.
    const auto probe = [&] {
      ++asked;
      return probe_codecs("ffmpeg", c.media.string());
    };
    const auto beside = audio_levels_probed_beside("ffmpeg", c.media, probe, c.stop);
    const auto probing = audio_levels("ffmpeg", c.media, c.stop);
    EXPECT_EQ(asked, c.asks ? 1 : 0) << c.name;
    ASSERT_EQ(beside.has_value(), probing.has_value()) << c.name;
    if (probing) {
      EXPECT_EQ(*beside, *probing) << c.name;
    } else {
      // Equal texts show that a failure reads the same whichever function the caller chose.
      EXPECT_EQ(beside.error().text(), probing.error().text()) << c.name;
      EXPECT_EQ(beside.error().is_canceled(), probing.error().is_canceled()) << c.name;
    }
  }
  EXPECT_TRUE(child_registry().pids().empty());
}

}  // namespace
}  // namespace wq
