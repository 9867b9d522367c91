#include "core/base/percent_decode.h"

#include <gtest/gtest.h>

namespace wq {
namespace {

TEST(PercentDecodeTest, DecodesEscapesAndKeepsBrokenOnes) {
  const struct {
    std::string_view in;
    std::string out;
  } cases[] = {
      {"plain/path", "plain/path"},
      {"a%20b%2Fc", "a b/c"},
      {"%c3%A9", "\xC3\xA9"},
      {"%41", "A"},              // an escape that ends the text
      {"100%", "100%"},          // nothing after the sign
      {"%4", "%4"},              // one digit only
      {"%zz%4g", "%zz%4g"},      // not hexadecimal
      {"%%41", "%A"},            // the first sign stays, the second escapes
      {"%00", std::string(1, '\0')},
      {"%FF", "\xFF"},           // any byte, UTF-8 or not
  };
  for (const auto& c : cases) EXPECT_EQ(percent_decode(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace wq
