/*
 * Checks the kept ranges of a piece against worked examples, together with the time conversion,
 * the JSON form of struck ranges and the message for an outdated revision.
 */
#include "core/clips/kept_ranges.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/base/flicks.h"
#include "core/clips/stale.h"
#include "core/clips/struck_ranges.h"

namespace wq {
namespace {

using Ranges = std::vector<SecondsRange>;

TEST(KeptRanges, WorkedExamples) {
  const double nan = std::nan("");
  struct Case {
    double start, end;
    Ranges struck, kept;
  };
  // In the case with 1.03 the gap between the strikes is 0.03 s and is dropped, while a piece of
  // exactly 0.04 s stays. An infinite end comes through as an infinite last range.
  const Case cases[] = {
      {0, 10, {}, {{0, 10}}},
      {0, 10, {{2, 3}}, {{0, 2}, {3, 10}}},
      {0, 10, {{5, 6}, {2, 3}, {2.5, 4}}, {{0, 2}, {4, 5}, {6, 10}}},
      {0, 10, {{3, 3}, {4, 2}}, {{0, 10}}},
      {0, 10, {{nan, 3}}, {{0, 10}}},
      {0, 10, {{-5, 1}}, {{1, 10}}},
      {0, 10, {{8, 20}}, {{0, 8}}},
      {0, 2, {{0, 1}, {1.03, 2}}, {}},
      {0, 0.04, {}, {{0, 0.04}}},
      {5, 5, {}, {}},
      {6, 5, {}, {}},
      {0,
       std::numeric_limits<double>::infinity(),
       {{1, 2}},
       {{0, 1}, {2, std::numeric_limits<double>::infinity()}}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(kept_ranges(c.start, c.end, c.struck), c.kept) << c.start << " " << c.end;
}

TEST(Flicks, ConversionRoundsAndSaturates) {
  EXPECT_EQ(flicks_from_seconds(1.5), 1'058'400'000);
  EXPECT_EQ(flicks_from_seconds(12.5), 8'820'000'000);
  EXPECT_EQ(flicks_from_seconds(std::nan("")), 0);
  // Values beyond int64 must be clamped before the cast, since converting an out-of-range double
  // to an integer is undefined in C++.
  EXPECT_EQ(flicks_from_seconds(1e30), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(flicks_from_seconds(-1e30), std::numeric_limits<int64_t>::min());
  // 1/1024 s is exactly 689,062.5 flicks: halves go away from zero.
  EXPECT_EQ(flicks_from_seconds(1.0 / 1024), 689'063);
  EXPECT_EQ(flicks_from_seconds(-1.0 / 1024), -689'063);
  EXPECT_DOUBLE_EQ(seconds_from_flicks(1'411'200'000), 2.0);
}

TEST(StruckRanges, JsonRoundTripAndBadText) {
  const std::vector<FlickRange> struck = {{0, 705'600'000}, {-5, 9'000'000'000'000}};
  EXPECT_EQ(struck_to_json(struck), "[[0,705600000],[-5,9000000000000]]");
  EXPECT_EQ(struck_from_json(struck_to_json(struck)), struck);
  EXPECT_EQ(struck_to_json({}), "[]");
  // One bad element or trailing text discards the whole list: "[[1,2]] x" yields nothing, not the
  // valid pair.
  for (const char* bad : {"", "nope", "[[1]]", "[[1,2,3]]", "[[1.5,2]]", "{}", "[[1,2]] x", "[[1,\"2\"]]"})
    EXPECT_TRUE(struck_from_json(bad).empty()) << bad;
}

TEST(Stale, MessageNamesNowThenBase) {
  // The text puts the third argument before the second, and the first, 4, does not appear in it.
  const Error error = stale_error(4, 2, 3);
  EXPECT_TRUE(error.is_stale());
  EXPECT_EQ(error.text(), "That clip has changed since (revision 3, not 2).");
}

}  // namespace
}  // namespace wq
