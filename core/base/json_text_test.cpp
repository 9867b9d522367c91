#include "core/base/json_text.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <string>

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's runtime answers this; the compiler ships no
// header for it.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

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

TEST(JsonText, TheReaderIsBounded) {
  struct Case {
    std::string text;
    bool read;
  };
  const std::string deepest = std::string(kJsonDepthLimit, '[') + std::string(kJsonDepthLimit, ']');
  const std::string too_deep = "[" + deepest + "]";
  const Case cases[] = {
      {" [1] \n", true},
      {deepest, true},
      {too_deep, false},
      {std::string(127, '{'), false},  // cut short
      {"{\"a\":" + too_deep + "}", false},
      {"\xEF\xBB\xBF[1]", false},  // a byte-order mark
      {"[1] [2]", false},          // a second value
      {"[1] x", false},
      {"", false},
      {"[1e400]", false},  // no double holds it
      {"[-1e400]", false},
      {"[1e308]", true},
      {"[\"\xFF\"]", false},  // not UTF-8
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_json(c.text).has_value(), c.read) << c.text.substr(0, 40);
    EXPECT_EQ(parse_json_refusing_duplicates(c.text).has_value(), c.read) << c.text.substr(0, 40);
  }
  EXPECT_EQ(parse_json(too_deep).error().text(), "arrays or objects nested more than 127 levels deep");
}

// What the reader says of text that isn't JSON reaches the user after a
// sentence of ours: a short phrase with the place, never the library's own
// exception text with its quote of the bytes.
TEST(JsonText, NotJsonIsSaidShortlyWithItsPlace) {
  const std::pair<std::string, std::string> cases[] = {
      {"{\"chat\": tru}", "not JSON at line 1, column 13"},
      {"[1,\n 2,\n x]", "not JSON at line 3, column 2"},
      {"[1] x", "not JSON at line 1, column 5"},
      {"", "not JSON at line 1, column 1"},
      {"[\"\xFF\"]", "not JSON at line 1, column 3"},
  };
  for (const auto& [text, said] : cases) {
    const auto read = parse_json(text);
    ASSERT_FALSE(read) << text;
    EXPECT_EQ(read.error().text(), said) << text;
  }
}

TEST(JsonText, AMillionLevelsAreRefusedAtTheLimit) {
  // Read to its end, or walked afterwards, this would overflow the stack.
  const std::string nested = std::string(1'000'000, '[') + std::string(1'000'000, ']');
  EXPECT_FALSE(parse_json(nested));
  const std::string objects = [] {
    std::string text;
    for (int i = 0; i < 1'000'000; ++i) text += "{\"a\":";
    return text;
  }();
  EXPECT_FALSE(parse_json(objects));
}

std::string repeated(std::string_view first, std::string_view each, int times, std::string_view last) {
  std::string text(first);
  for (int k = 0; k < times; ++k) {
    if (k) text += ',';
    std::string element(each);
    if (const size_t at = element.find('#'); at != std::string::npos)
      element.replace(at, 1, std::to_string(k));
    text += element;
  }
  return text += last;
}

// The bytes handed out and not yet given back. Under the address sanitizer
// its own allocator serves every allocation and the C library's counts stay
// at nothing.
size_t bytes_in_use() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

// The bytes the allocator hands out while a document's tree stands.
size_t allocated_by_tree(std::string_view text) {
  const size_t before = bytes_in_use();
  auto tree = parse_json(text);
  EXPECT_TRUE(tree);
  const size_t after = bytes_in_use();
  return after > before ? after - before : 0;
}

// The budget is a bound on what the allocator really gives the tree: a
// budget of that much reads the document, one well below it refuses it,
// whatever the document is made of.
TEST(JsonText, TheBudgetBoundsTheTreesMemory) {
  const std::string documents[] = {
      repeated("[", "{}", 100'000, "]"),
      repeated("[", "0", 100'000, "]"),
      repeated("[", "[]", 100'000, "]"),
      repeated("{", "\"k#\":{}", 50'000, "}"),
      repeated("[", "\"a text longer than sixteen bytes #\"", 20'000, "]"),
      repeated("{\"produced\":[", "{\"text\":\"hi\",\"start\":1.5,\"end\":2}", 20'000, "]}"),
  };
  for (const std::string& document : documents) {
    const size_t used = allocated_by_tree(document);
    ASSERT_GT(used, 0u);
    auto within = parse_json(document, JsonBudget{used * 2});
    EXPECT_TRUE(within) << document.substr(0, 40);
    auto below = parse_json(document, JsonBudget{used * 3 / 4});
    ASSERT_FALSE(below) << document.substr(0, 40) << " takes " << used;
    EXPECT_TRUE(is_over_json_budget(below.error()));
    EXPECT_EQ(below.error().text(), kOverJsonBudget);
  }
  EXPECT_FALSE(is_over_json_budget(parse_json("[1,").error()));
}

// Streamed, the budget bounds one element at a time: a long array of small
// elements reads within a budget far below the whole, one big element
// doesn't.
TEST(JsonText, AStreamedBudgetCountsWhatIsHeldAtOnce) {
  const std::string many = repeated("[", "{\"a\":[1,2,3]}", 100'000, "]");
  size_t seen = 0;
  const auto count = [&](nlohmann::json) -> Result<void> {
    ++seen;
    return {};
  };
  EXPECT_TRUE(parse_json_streaming_elements(many, count, JsonBudget{4096}));
  EXPECT_EQ(seen, 100'000u);
  EXPECT_FALSE(parse_json(many, JsonBudget{4096}));
  const std::string one_big = "[1," + repeated("[", "{}", 10'000, "]") + "]";
  auto refused = parse_json_streaming_elements(one_big, count, JsonBudget{4096});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(is_over_json_budget(refused.error()));
  // A top level of another kind is held whole.
  EXPECT_FALSE(parse_json_streaming_elements(repeated("{", "\"k#\":1", 1000, "}"), count, JsonBudget{4096}));
}

// An array inside the document streams the same way, found by the member
// names that lead to it: its elements come one at a time and leave it
// empty, every other array stays whole, and a member written twice starts
// the place's elements again.
TEST(JsonText, AnArrayAtAPlaceStreamsItsElements) {
  std::vector<std::string> taken;
  int begun = 0;
  const JsonArrayStream stream{"/t/lines", [&] { ++begun; },
                               [&](nlohmann::json element) -> Result<void> {
                                 taken.push_back(element.dump());
                                 return {};
                               }};
  auto value = parse_json_streaming(
      R"({"a":[1],"t":{"lines":[{"x":1},[2],3],"other":[4]},"lines":[5],"u":{"t":{"lines":[6]}}})", stream);
  ASSERT_TRUE(value) << value.error().text();
  EXPECT_EQ(value->dump(), R"({"a":[1],"lines":[5],"t":{"lines":[],"other":[4]},"u":{"t":{"lines":[6]}}})");
  EXPECT_EQ(taken, (std::vector<std::string>{R"({"x":1})", "[2]", "3"}));
  EXPECT_EQ(begun, 1);
  // Not an array at the place: nothing streams; an array there again later
  // begins anew.
  taken.clear();
  value = parse_json_streaming(R"({"t":{"lines":{"k":[1]}},"t":{"lines":[7,8]},"t":{"lines":[9]}})", stream);
  ASSERT_TRUE(value) << value.error().text();
  EXPECT_EQ(value->dump(), R"({"t":{"lines":[]}})");
  EXPECT_EQ(taken, (std::vector<std::string>{"7", "8", "9"}));
  EXPECT_EQ(begun, 3);
  // The budget counts one element at a time, however many there are.
  const std::string many = "{\"t\":{\"lines\":[" + repeated("", "{\"k\":[1,2,3]}", 50'000, "") + "]}}";
  EXPECT_TRUE(parse_json_streaming(many, stream, JsonBudget{8192}));
  EXPECT_FALSE(parse_json(many, JsonBudget{8192}));
}

TEST(JsonText, AnOrderedCopyKeepsTheNamesOrderAndEveryValue) {
  for (const char* text : {R"({"b":[1,{"z":null,"a":"x"}],"a":{"d":2.5,"c":[[],{}]},"é":true,"":-3})",
                           R"([{"b":1,"a":2},"s",[]])", R"("text")", "7", "null"}) {
    nlohmann::json value = nlohmann::json::parse(text);
    const std::string expected = value.dump();
    EXPECT_EQ(take_as_ordered_json(std::move(value)).dump(), expected) << text;
  }
}

TEST(JsonText, TheLastOfARepeatedKeyIsKept) {
  auto value = parse_json(R"({"a":[1,{"b":1}],"b":0,"a":{"c":2}})");
  ASSERT_TRUE(value);
  EXPECT_EQ(value->dump(), R"({"a":{"c":2},"b":0})");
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
