/*
 * Checks which argument texts are accepted, above all where a key repeats, and which call names
 * are read from a request target.
 */
#include "desktop/channel/call_arguments.h"

#include <gtest/gtest.h>

namespace wq {
namespace {

TEST(CallArguments, KeysMayRepeatOnlyAcrossObjects) {
  struct Case {
    std::string_view text;
    bool accepted;
  } cases[] = {
      {"", true},
      {R"({"a": {"k": 1}, "b": {"k": 2}, "c": [{"k": 1}, {"k": 1}]})", true},
      {R"({"a": {"k": 1, "k": 2}})", false},
      {R"([{"k": 1, "k": 1}])", false},
      {R"({"k": 1, "n": {}, "k": 2})", false},  // the outer object's keys survive the inner one
      {R"({"a\u0062": 1, "ab": 2})", false},    // compared after decoding
  };
  for (const auto& c : cases) EXPECT_EQ(parse_call_arguments(c.text).has_value(), c.accepted) << c.text;
}

TEST(CallArguments, NamesComeFromTheCallsPathDecoded) {
  // %5F decodes to an underscore, and the cut at "?" takes the fragment away with the query.
  EXPECT_EQ(call_name_from_target("/invoke/list%5Fvods?x#y"), "list_vods");
  EXPECT_EQ(call_name_from_target("/invoke/"), std::nullopt);
  // Decodes to the single byte 0xFF, which can't occur in UTF-8.
  EXPECT_EQ(call_name_from_target("/invoke/%ff"), std::nullopt);
  EXPECT_EQ(call_name_from_target("/events"), std::nullopt);
}

}  // namespace
}  // namespace wq
