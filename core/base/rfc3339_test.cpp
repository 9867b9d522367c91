#include "core/base/rfc3339.h"

#include <gtest/gtest.h>

#include <cmath>

namespace wq {
namespace {

TEST(Rfc3339, FormatsUtc) {
  struct Case {
    double seconds;
    const char* text;
  };
  const Case cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {1.5, "1970-01-01T00:00:02Z"},
      {-0.5, "1969-12-31T23:59:59Z"},
      {std::nan(""), "1970-01-01T00:00:00Z"},
      {1709251199, "2024-02-29T23:59:59Z"},
      {951782400, "2000-02-29T00:00:00Z"},
      {-62135596800, "0001-01-01T00:00:00Z"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_rfc3339_utc(c.seconds), c.text) << c.seconds;
  // Clamped values still give a date rather than failing.
  EXPECT_FALSE(format_rfc3339_utc(1e300).empty());
  EXPECT_FALSE(format_rfc3339_utc(-1e300).empty());
}

}  // namespace
}  // namespace wq
