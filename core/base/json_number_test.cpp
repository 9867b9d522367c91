#include "core/base/json_number.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "core/base/testing/comma_locale.h"

namespace wq {
namespace {

std::string written(double value) {
  char room[kJsonNumberRoom];
  return {room, write_json_number(room, value)};
}

std::string dumped(double value) {
  return nlohmann::json(value).dump();
}

// Counts the values whose text differs from the library's dump, naming the
// first few.
struct Differences {
  size_t count = 0;
  std::vector<std::string> first;
  void check(double value) {
    const std::string ours = written(value), theirs = dumped(value);
    if (ours == theirs) return;
    if (++count <= 5) first.push_back(theirs + " written as " + ours);
  }
};

TEST(JsonNumberTest, WritesWhatTheLibraryDumpsForATableOfAwkwardValues) {
  testing::CommaDecimalLocale german;
  const double least = std::numeric_limits<double>::denorm_min();
  const double values[] = {
      0.0,
      -0.0,
      1.0,
      -1.0,
      90.0,
      0.5,
      0.25,
      1024.0,
      0.001,
      0.0001,
      0.00001,
      0.0009999,
      0.001000001,
      0.036,
      0.1,
      0.2,
      0.3,
      0.1 + 0.2,
      1.5,
      -12.5,
      123.456789,
      12345.678,
      35999.964,
      36000.0,
      1e6,
      1e8,
      999999999.999999,
      1e9,
      1e9 + 0.5,
      1e15,
      1e16,
      1e17,
      1e21,
      1e-7,
      1.7976931348623157e308,
      least,
      2.2250738585072014e-308,
      std::nextafter(0.001, 0.0),
      std::nextafter(0.001, 1.0),
      std::nextafter(1e9, 0.0),
      std::nextafter(0.1, 1.0),
      std::nextafter(0.1, 0.0),
      std::nextafter(36.036, 0.0),
      5e-324,
      4503599627370496.5,
      9007199254740993.0,
      0.30000000000000004,
      2.5e-5,
  };
  Differences differences;
  for (const double value : values) {
    differences.check(value);
    differences.check(-value);
  }
  EXPECT_EQ(differences.count, 0u) << ::testing::PrintToString(differences.first);
  EXPECT_EQ(written(0.001), "0.001");
  EXPECT_EQ(written(90.0), "90.0");
  EXPECT_EQ(written(-12.5), "-12.5");
  EXPECT_EQ(written(1e-5), "1e-05");
}

// Values of the kinds an answer holds, and their neighbours a few places
// away (which are mostly not whole microseconds), and values of any bits.
TEST(JsonNumberTest, WritesWhatTheLibraryDumpsOverSweepsOfTimes) {
  Differences differences;
  std::mt19937_64 random(7);
  const auto with_neighbours = [&](double value) {
    differences.check(value);
    double below = value, above = value;
    for (int step = 0; step < 3; ++step) {
      below = std::nextafter(below, -INFINITY);
      above = std::nextafter(above, INFINITY);
      differences.check(below);
      differences.check(above);
    }
  };
  // A long VOD's messages spread evenly, as a chat download's times are.
  for (int64_t sent = 0; sent < 1'000'000; sent += 5)
    differences.check(static_cast<double>(sent) * 36'000 / 1'000'000);
  // Whole milliseconds and microseconds over the whole range written
  // without the library's search, and beyond it.
  for (int k = 0; k < 30'000; ++k) {
    with_neighbours(static_cast<double>(random() % 100'000'000'000) / 1'000);
    with_neighbours(static_cast<double>(random() % 1'000'000'000'000'000) / 1'000'000);
    with_neighbours(static_cast<double>(random() % 10'000'000) / 1e6);
    with_neighbours(
        std::ldexp(static_cast<double>(random() % 1'000'000 + 1), -static_cast<int>(random() % 40)));
  }
  // Any bits at all, and any value of the range.
  for (int k = 0; k < 150'000; ++k) {
    const double any = std::bit_cast<double>(random());
    if (std::isfinite(any)) differences.check(any);
    differences.check(std::uniform_real_distribution<double>(1e-3, 1e9)(random));
    differences.check(std::uniform_real_distribution<double>(-1e4, 1e4)(random));
  }
  EXPECT_EQ(differences.count, 0u) << ::testing::PrintToString(differences.first);
}

}  // namespace
}  // namespace wq
