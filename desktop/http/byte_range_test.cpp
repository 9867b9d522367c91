/*
 * Compares parse_range with a table of header values for one file size, then tries a file without
 * bytes.
 */
#include "desktop/http/byte_range.h"

#include <gtest/gtest.h>

namespace wq {
namespace {

// The two longest numbers sit on either side of the 64-bit limit: the largest value that fits is
// clamped to 999, one more is refused.
TEST(ParseRange, SingleRangesOfAThousandByteFile) {
  struct Case {
    const char* value;
    std::optional<ByteRange> range;
  } cases[] = {
      {"bytes=0-", ByteRange{0, 999}},
      {"bytes=-100", ByteRange{900, 999}},
      {"bytes=-5000", ByteRange{0, 999}},  // a suffix longer than the file is the whole file
      {"bytes=500-99999", ByteRange{500, 999}},
      {"bytes=999-999", ByteRange{999, 999}},
      {"bytes=+5-+6", ByteRange{5, 6}},
      {"bytes=0-18446744073709551615", ByteRange{0, 999}},
      {"bytes=1000-", std::nullopt},
      {"bytes=5-3", std::nullopt},
      {"bytes=-0", std::nullopt},
      {"bytes=0-1,5-6", std::nullopt},
      {"items=0-1", std::nullopt},
      {"Bytes=0-1", std::nullopt},
      {"bytes= 0-1", std::nullopt},
      {"bytes=abc", std::nullopt},
      {"bytes=-", std::nullopt},
      {"bytes=1-2-3", std::nullopt},
      {"bytes=0-18446744073709551616", std::nullopt},  // overflow
      {"bytes=--5", std::nullopt},
      {"bytes=+-5", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    // Names the header value in a failure, as all rows share one expectation.
    SCOPED_TRACE(c.value);
    EXPECT_EQ(parse_range(c.value, 1000), c.range);
  }
}

// Length 0 has no last byte to clamp to, so both the open and the suffix form must give none.
TEST(ParseRange, AnEmptyFileSatisfiesNoRange) {
  EXPECT_EQ(parse_range("bytes=0-", 0), std::nullopt);
  EXPECT_EQ(parse_range("bytes=-1", 0), std::nullopt);
}

}  // namespace
}  // namespace wq
