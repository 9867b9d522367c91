#include "player/counters.h"

#include <gtest/gtest.h>

namespace wq {
namespace {

TEST(PlayerCounters, CountFramesAndSpreadTheirLateness) {
  PlayerCounters counters;
  EXPECT_EQ(counters.figures().lateness_p99, 0) << "nothing late yet";
  counters.count_presented(std::nullopt);  // shown while paused: no lateness
  for (int frame = 0; frame < 98; ++frame) counters.count_presented(0.00105);
  counters.count_presented(0.1);
  counters.count_presented(0.3);  // past the last bucket
  counters.count_dropped();
  counters.count_decoder_started();

  const PlayerFigures figures = counters.figures();
  EXPECT_EQ(figures.frames_presented, 101u);
  EXPECT_EQ(figures.frames_dropped, 1u);
  EXPECT_EQ(figures.decoders_started, 1u);
  EXPECT_NEAR(figures.lateness_p50, 0.0011, 1e-9) << "the upper edge of its 0.1 ms bucket";
  EXPECT_NEAR(figures.lateness_p99, 0.1001, 1e-9);
  EXPECT_EQ(figures.lateness_max, 0.3);
  EXPECT_NEAR(figures.lateness_mean, (98 * 0.00105 + 0.4) / 100, 1e-12);
}

// A picture shown before its time is out of step as much as a late one; it
// is counted apart, with how far ahead it came, and never as on time.
TEST(PlayerCounters, EarlyFramesAreCountedWithTheirLead) {
  PlayerCounters counters;
  counters.count_presented(0.002);
  counters.count_presented(-0.4);
  counters.count_presented(-0.01);
  counters.count_presented(0.0);

  const PlayerFigures figures = counters.figures();
  EXPECT_EQ(figures.frames_presented, 4u);
  EXPECT_EQ(figures.frames_early, 2u);
  EXPECT_EQ(figures.lead_max, 0.4);
  EXPECT_NEAR(figures.lead_mean, 0.205, 1e-12);
  EXPECT_EQ(figures.lateness_max, 0.002) << "the early ones are not among the late";
  EXPECT_NEAR(figures.lateness_mean, 0.001, 1e-12) << "over the two that came on time or late";
}

}  // namespace
}  // namespace wq
