/*
 * Pins down how seconds become the milliseconds in a key, including halves, NaN and values too
 * large for 64 bits.
 */
#include "core/footage/footage_key.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace wq {
namespace {

TEST(FootageKey, MillisecondsRoundHalvesAwayAndSaturate) {
  constexpr auto largest = std::numeric_limits<std::int64_t>::max();
  constexpr auto smallest = std::numeric_limits<std::int64_t>::min();
  EXPECT_EQ(footage_key(12, 90, 210), "12-90000-210000");
  // Half a millisecond rounds away from zero on both sides, while 1000.4 ms below drops to 1000.
  EXPECT_EQ(footage_millis(0.0005), 1);
  EXPECT_EQ(footage_millis(-0.0005), -1);
  EXPECT_EQ(footage_millis(1.0004), 1000);
  EXPECT_EQ(footage_millis(std::nan("")), 0);
  EXPECT_EQ(footage_millis(1e300), largest);
  EXPECT_EQ(footage_millis(-1e300), smallest);
  EXPECT_EQ(footage_millis(std::numeric_limits<double>::infinity()), largest);
}

}  // namespace
}  // namespace wq
