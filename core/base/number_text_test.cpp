/*
 * Checks that both number writers keep the point and add no grouping while the process runs under
 * a comma-decimal locale.
 */
#include "core/base/number_text.h"

#include <gtest/gtest.h>

#include "core/base/testing/comma_locale.h"

namespace wq {
namespace {

TEST(NumberTextTest, WritesAPointUnderACommaDecimalLocale) {
  testing::CommaDecimalLocale german;
  EXPECT_EQ(fixed_decimal(570, 3), "570.000");
  // The double nearest 0.0005 lies slightly above it, so this is no tie and rounds up.
  EXPECT_EQ(fixed_decimal(0.0005, 3), "0.001");
  EXPECT_EQ(fixed_decimal(1234567.25, 1), "1234567.2");  // no grouping; halves to even
  EXPECT_EQ(fixed_decimal(-1.5, 0), "-2");
  EXPECT_EQ(fixed_decimal(0.9, 3), "0.900");
  EXPECT_EQ(shortest_decimal(90.0), "90");
  EXPECT_EQ(shortest_decimal(0.1), "0.1");
  EXPECT_EQ(shortest_decimal(1e21), "1e+21");
}

}  // namespace
}  // namespace wq
