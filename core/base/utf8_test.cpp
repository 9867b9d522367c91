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

TEST(Utf8Test, ValidityRefusesOverlongFormsSurrogatesAndCutSequences) {
  struct Case {
    std::string bytes;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain", true},
      {"\u00e9\u20ac\U0001f600", true},
      {"\xc0\xaf", false},          // overlong "/"
      {"\xe0\x80\xaf", false},      // overlong
      {"\xc1\xbf", false},          // overlong, the highest two-byte one
      {"\xe0\x9f\xbf", false},      // overlong, the highest three-byte one
      {"\xf0\x8f\xbf\xbf", false},  // overlong, the highest four-byte one
      {"\xed\xbf\xbf", false},      // the last surrogate
      {"\xee\x80\x80", true},       // right after the surrogates
      {"\xed\xa0\x80", false},      // surrogate
      {"\xf4\x90\x80\x80", false},  // above U+10FFFF
      {"\xe2\x82", false},          // cut short
      {"\x80", false},              // lone continuation
      {"\xf8\x88\x80\x80\x80", false},
      {std::string("a\0b", 3), true},
      // Runs of ASCII are read eight bytes at a time: the faults after,
      // between and at the edges of such runs.
      {"a plain run of ascii\x80", false},
      {"\x80"
       "a plain run of ascii",
       false},
      {"sixteen bytes ok\xe2\x82", false},
      {"seven b\xc3\xa9 and more plain text", true},
      {"seven b\xc3 and more plain text", false},
      {"ascii then \u00e9\u20ac\U0001f600 then ascii again", true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
}

}  // namespace
}  // namespace wq
