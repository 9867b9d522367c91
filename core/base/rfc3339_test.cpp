/*
 * Pins both conversions through tables of cases: rounding, leap days and clamping for the
 * formatter, accepted and refused texts for the parser. One instant is also written and read back.
 */
#include "core/base/rfc3339.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace wq {
namespace {

TEST(Rfc3339, FormatsUtc) {
  struct Case {
    double seconds;
    const char* text;
  };
  // 1.5 rounds to 2, while -0.5 rounds away from zero to -1, the last second of 1969. The year
  // 2000 has a leap day because 400 divides it.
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

TEST(Rfc3339, ReadsInstantsByFixedPlaces) {
  // Most expected instants are written as a distance from this one, so a case shows which field
  // moves the result.
  const double new_year = 1704067200;  // 2024-01-01T00:00:00Z
  struct Case {
    const char* text;
    std::optional<double> seconds;
  };
  // A sign may take up a place in a fixed-width field: "+202" is the year 202, and "-5" as the day
  // lies six days before the 1st. Among the refused texts, the two bytes of "é" fill the day's
  // field without being digits, and the zone of twenty nines doesn't fit 64 bits.
  const Case cases[] = {
      {"1970-01-01T00:00:00Z", 0.0},
      {"2024-01-01T00:00:00Z", new_year},
      {"2024-01-01T00:00:00.5+01:00", new_year - 3600 + 0.5},
      {"2024-01-01T00:00:00.25-00:30", new_year + 1800 + 0.25},
      {"2024-02-30T00:00:00Z", 1709251200.0},  // runs over into 1 March
      {"2024-01-01T00:00:00.Z", new_year},     // a point without digits
      {"2024-01/01T00:00:00Z", new_year},      // offset 7 is not examined
      {"+202-01-01T00:00:00Z", -55792713600.0},
      {"2024-01--5T00:00:00Z", new_year - 6 * 86400},
      {"-001-03-01T00:00:00Z", -62193657600.0},
      {"2024-01-01T25:61:61Z", new_year + 25 * 3600 + 61 * 60 + 61},
      {"2024-01-01T00:00:00+23:59", new_year - 23 * 3600 - 59 * 60},
      {"2024-01-01T00:00:00++1:+0", new_year - 3600},
      // None:
      {"2024-01-01 00:00:00Z", std::nullopt},
      {"2024-01-01T00:00:00z", std::nullopt},
      {"2024-01-01T00:00:00", std::nullopt},
      {"2024-13-01T00:00:00Z", std::nullopt},
      {"2024-00-01T00:00:00Z", std::nullopt},
      {"2024-01-01T00:00:00+0100", std::nullopt},
      {"2024-01-01T00:00:00+24:00", std::nullopt},
      {"2024-01-01T00:00:00+01:60", std::nullopt},
      {"2024-01-01T00:00:00+01:00Z", std::nullopt},
      {"2024-01-01T00:00:00-", std::nullopt},
      {"2024/01-01T00:00:00Z", std::nullopt},
      {"2024-01-01T00:00:0xZ", std::nullopt},
      {"2024-01-01T00:00:00+99999999999999999999:00", std::nullopt},
      {"2024-01-\xc3\xa9T00:00:00Z", std::nullopt},
      {"", std::nullopt},
      {"2024", std::nullopt},
  };
  // Exact comparison works here, since whole seconds of this size with a half or a quarter added
  // have an exact double.
  for (const Case& c : cases) EXPECT_EQ(parse_rfc3339(c.text), c.seconds) << c.text;
  // Written and read back.
  EXPECT_EQ(parse_rfc3339(format_rfc3339_utc(1709251199)), 1709251199.0);
}

}  // namespace
}  // namespace wq
