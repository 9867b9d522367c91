#include "core/base/white_space.h"

#include <gtest/gtest.h>

#include <string>

namespace wq {
namespace {

TEST(WhiteSpaceTest, TrimAndSplit) {
  EXPECT_EQ(trim_white_space(" \t\u00a0x y\u2028\r\n"), "x y");
  EXPECT_EQ(trim_white_space("\u3000\u3000"), "");
  EXPECT_EQ(split_on_white_space("\u0085a\u200ab  c\u205f"), (std::vector<std::string_view>{"a", "b", "c"}));
  // Zero-width space is not white space.
  EXPECT_EQ(split_on_white_space("a\u200bb"), (std::vector<std::string_view>{"a\u200bb"}));
}

TEST(WhiteSpaceTest, BytesThatAreNotUtf8AreKeptAndNeverReadPastTheEnd) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {" \xFF ", "\xFF"},
      {"\xE2\x80", "\xE2\x80"},              // the start of U+2028, cut short
      {" a\xC2", "a\xC2"},                   // the start of U+00A0, cut short
      {"\xC2\xA0\xC2", "\xC2"},
      {"\xC0\xA0x", "\xC0\xA0x"},            // an overlong form of a space is no space
  };
  for (const auto& c : cases) EXPECT_EQ(trim_white_space(c.in), c.out) << c.in;
}

TEST(WhiteSpaceTest, AsciiTrimLeavesOtherSpaceAlone) {
  EXPECT_EQ(trim_ascii_space(" \t\r\n\f\vx y\r\n"), "x y");
  EXPECT_EQ(trim_ascii_space(" \t "), "");
  EXPECT_EQ(trim_ascii_space("\u00a0x\u00a0"), "\u00a0x\u00a0");
}

}  // namespace
}  // namespace wq
