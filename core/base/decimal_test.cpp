/*
 * Runs a table of texts through parse_int64, then checks the limits of the 32-bit instantiation.
 */
#include "core/base/decimal.h"

#include <gtest/gtest.h>

namespace wq {
namespace {

TEST(DecimalTest, SignThenDigitsOnlyWithinRange) {
  constexpr auto none = std::nullopt;
  const struct {
    std::string_view text;
    std::optional<std::int64_t> value;
  } cases[] = {
      {"0", 0},
      {"42", 42},
      {"+42", 42},
      {"-42", -42},
      {"007", 7},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", none},
      {"-9223372036854775809", none},
      {"", none},
      {"+", none},
      {"-", none},
      {"+-5", none},
      {"-+5", none},
      {"++5", none},
      {" 5", none},
      {"5 ", none},
      {"5a", none},
      {"0x10", none},
      {"1.5", none},
      {"\xD9\xA3", none},  // a digit of another script
  };
  // The text is streamed so that a failing row names itself.
  for (const auto& c : cases) EXPECT_EQ(parse_int64(c.text), c.value) << c.text;
  EXPECT_EQ(parse_decimal<std::int32_t>("2147483647"), INT32_MAX);
  EXPECT_EQ(parse_decimal<std::int32_t>("-2147483648"), INT32_MIN);
  // One past the largest int32_t still fits the unsigned magnitude, so from_chars accepts it and
  // only the later range check refuses it.
  EXPECT_EQ(parse_decimal<std::int32_t>("2147483648"), std::nullopt);
}

}  // namespace
}  // namespace wq
