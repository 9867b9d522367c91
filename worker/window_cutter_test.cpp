/*
 * Runs the cutter on generated noise with quieter stretches at known times. One helper makes the
 * sound, another feeds it in and collects the windows, and a third checks that the windows put
 * together give the stream again. The tests then look at where the first cut fell and how many
 * windows came out.
 */
#include "worker/window_cutter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace wq {
namespace {

constexpr double RATE = SAMPLE_RATE;

struct Quiet {
  double from, to;     // seconds
  float loudness = 0;  // amplitude within
};

// Noise at amplitude 0.3, with quieter stretches.
std::vector<float> sound(double seconds, std::vector<Quiet> quiet) {
  // The fixed seed gives the same noise on each run.
  std::mt19937 random(7);
  std::uniform_real_distribution<float> noise(-0.3f, 0.3f);
  std::vector<float> samples(static_cast<std::size_t>(seconds * RATE));
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // A factor on the noise: a loudness of 0.02 gives 0.02 / 0.3, so samples within ±0.02.
    float amplitude = 1;
    for (const auto& q : quiet)
      if (i >= q.from * RATE && i < q.to * RATE) amplitude = q.loudness / 0.3f;
    samples[i] = noise(random) * amplitude;
  }
  return samples;
}

// Feeds the samples in uneven chunks and collects every window.
std::vector<AudioWindow> cut(const std::vector<float>& samples) {
  WindowCutter cutter;
  std::vector<AudioWindow> windows;
  std::size_t at = 0;
  // Chunk sizes run 1, 4, 13, 40, 121 and so on, and the remainder keeps them at 50021 or less.
  for (std::size_t chunk = 1; at < samples.size(); chunk = chunk * 3 % 50021 + 1) {
    const std::size_t n = std::min(chunk, samples.size() - at);
    cutter.push(std::span(samples).subspan(at, n));
    at += n;
    while (auto window = cutter.next(false)) windows.push_back(std::move(*window));
  }
  while (auto window = cutter.next(true)) windows.push_back(std::move(*window));
  return windows;
}

void expect_whole_stream(const std::vector<AudioWindow>& windows, const std::vector<float>& samples) {
  std::size_t next = 0;
  for (const auto& window : windows) {
    ASSERT_EQ(window.first_sample, next);
    ASSERT_FALSE(window.samples.empty());
    // Compares the first sample and then one in 997, enough to notice a shifted window.
    for (std::size_t i = 0; i < window.samples.size(); i += 997)
      ASSERT_EQ(window.samples[i], samples[next + i]) << "sample " << next + i;
    next += window.samples.size();
  }
  EXPECT_EQ(next, samples.size());
}

TEST(WindowCutterTest, CutsAtTheQuietestMomentNearTheNominalEnd) {
  struct Case {
    const char* name;
    std::vector<Quiet> quiet;
    // The judged stretch is 0.2 s long and centred on the cut, so a pause from 28.0 to 28.5 is
    // filled by it for cuts from 28.1 to 28.4.
    double cut_from, cut_to;  // where the first cut must fall, seconds
  } cases[] = {
      {"pause just before", {{28.0, 28.5}}, 28.1, 28.4},
      {"pause just after", {{32.0, 32.6}}, 32.1, 32.5},
      {"the quieter of two pauses", {{27.5, 28.5, 0.02f}, {31.0, 31.5}}, 31.1, 31.4},
      {"a pause too far away is ignored", {{20.0, 21.0}}, 27.0, 33.0},
      {"silence throughout: the nominal end", {{0, 80}}, 30.0, 30.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto samples = sound(80, c.quiet);
    const auto windows = cut(samples);
    // A cut falls at 33 s at most, so two windows cover no more than 66 of the 80 s.
    ASSERT_GE(windows.size(), 3u);
    const double first_cut = windows[0].samples.size() / RATE;
    EXPECT_GE(first_cut, c.cut_from);
    EXPECT_LE(first_cut, c.cut_to);
    expect_whole_stream(windows, samples);
  }
}

TEST(WindowCutterTest, ShortStreamsAreOneWindowAndNothingIsNone) {
  // 33 s is past the nominal 30 but short of the 33.1 needed to place a cut, so it stays whole.
  for (double seconds : {0.01, 1.0, 33.0}) {
    const auto samples = sound(seconds, {});
    const auto windows = cut(samples);
    ASSERT_EQ(windows.size(), 1u) << seconds;
    expect_whole_stream(windows, samples);
  }
  EXPECT_TRUE(cut({}).empty());
}

}  // namespace
}  // namespace wq
