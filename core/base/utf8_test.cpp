#include "core/base/utf8.h"

#include <gtest/gtest.h>

namespace wq {
namespace {

TEST(LossyUtf8, ReplacesEachMaximalInvalidSubpartOnce) {
  const std::string r = "\xEF\xBF\xBD";
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain", "plain"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"a\xFF"
       "b",
       "a" + r + "b"},
      {"\xE2\x82", r},                      // truncated three-byte sequence: one replacement
      {"\xE2\x82x", r + "x"},               // broken in the middle
      {"\xC0\xAF", r + r},                  // overlong form: each byte
      {"\xED\xA0\x80", r + r + r},          // surrogate half
      {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
      {"\xF0\x9F\x98", r},
  };
  for (const auto& c : cases) EXPECT_EQ(lossy_utf8(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace wq
