/*
 * Checks the encoder's exact output, and that percent_decode gives the input back.
 */
#include "core/base/percent_encode.h"

#include <gtest/gtest.h>

#include "core/base/percent_decode.h"

namespace wq {
namespace {

TEST(PercentEncodeTest, KeepsUnreservedBytesOnly) {
  const struct {
    std::string_view in;
    std::string_view out;
  } cases[] = {
      {"", ""},
      {"AZaz09-._~", "AZaz09-._~"},
      {"a/b c", "a%2Fb%20c"},
      {"é", "%C3%A9"},  // each UTF-8 byte, upper-case digits
      {"%+?#&=", "%25%2B%3F%23%26%3D"},
      {std::string_view("\0\xFF", 2), "%00%FF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(percent_encode(c.in), c.out) << c.in;
    // This holds for "%" too, because the encoder escapes it: "%+" becomes "%25%2B" and decodes to
    // "%+".
    EXPECT_EQ(percent_decode(percent_encode(c.in)), c.in);
  }
}

}  // namespace
}  // namespace wq
