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

TEST(JsonText, PointersNeverThrow) {
  const nlohmann::json answer = nlohmann::json::parse(
      R"({"data":{"video":null,"list":[{"id":"a"},{"n":2.5}],"s":"x"},"errors":[{"message":"slow down"}]})");
  struct Case {
    const char* pointer;
    const char* found;  // the value's JSON text, or "" for none
  };
  const Case cases[] = {
      {"", ""},  // the whole document: checked below
      {"/errors/0/message", R"("slow down")"},
      {"/data/video", "null"},
      {"/data/list/1/n", "2.5"},
      {"/data/list/2", ""},
      {"/data/list/01", ""},
      {"/data/list/-1", ""},
      {"/data/list/x", ""},
      {"/data/list/", ""},
      {"/data/list/18446744073709551616", ""},
      {"/data/s/0", ""},
      {"/data/video/id", ""},
      {"/nothing", ""},
      {"data", ""},
  };
  for (const Case& c : cases) {
    const nlohmann::json* found = json_at(answer, c.pointer);
    if (std::string_view(c.pointer).empty()) {
      EXPECT_EQ(found, &answer);
    } else if (*c.found) {
      ASSERT_NE(found, nullptr) << c.pointer;
      EXPECT_EQ(found->dump(), c.found) << c.pointer;
    } else {
      EXPECT_EQ(found, nullptr) << c.pointer;
    }
  }
  EXPECT_EQ(json_string_at(answer, "/data/list/0/id"), "a");
  EXPECT_EQ(json_string_at(answer, "/data/list/1/n"), std::nullopt);
  EXPECT_EQ(json_number_at(answer, "/data/list/1/n"), 2.5);
  EXPECT_EQ(json_number_at(answer, "/data/s"), std::nullopt);
  EXPECT_EQ(parse_json(R"( {"a":1,"a":2} )").value()["a"], 2);
  EXPECT_FALSE(parse_json("{} x"));
}

}  // namespace
}  // namespace wq
