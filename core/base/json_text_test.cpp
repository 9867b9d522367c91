#include "core/base/json_text.h"

#include <gtest/gtest.h>

namespace wq {
namespace {

TEST(JsonText, StringEscapesOnlyWhatJsonNeeds) {
  std::string out;
  append_json_string(out, std::string("a\"b\\c\n\t\x01\x1f\x7f é", 13));
  EXPECT_EQ(out, "\"a\\\"b\\\\c\\n\\t\\u0001\\u001f\x7f é\"");
  EXPECT_EQ(nlohmann::json::parse(out).get<std::string>(), std::string("a\"b\\c\n\t\x01\x1f\x7f é", 13));
}

TEST(JsonText, DoublesAreShortestAndKeepPointZero) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {{1, "1.0"}, {2.5, "2.5"}, {0.1, "0.1"}, {-3, "-3.0"}, {1e21, "1e+21"}, {0, "0.0"}};
  for (const Case& c : cases) {
    std::string out;
    append_json_double(out, c.value);
    EXPECT_EQ(out, c.text);
  }
}

TEST(JsonText, RefusesRepeatedKeys) {
  EXPECT_TRUE(parse_json_refusing_duplicates(R"( {"a":1,"b":{"a":2}} )"));
  auto repeated = parse_json_refusing_duplicates(R"([{"a":1,"a":2}])");
  ASSERT_FALSE(repeated);
  EXPECT_EQ(repeated.error().text(), "duplicate field `a`");
  EXPECT_FALSE(parse_json_refusing_duplicates("[1] x"));
  EXPECT_FALSE(parse_json_refusing_duplicates(""));
}

}  // namespace
}  // namespace wq
