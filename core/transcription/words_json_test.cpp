/*
 * Checks the words column from both sides: the exact text written, the values read back, and which
 * foreign forms are accepted or refused.
 */
#include "core/transcription/words_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace wq {
namespace {

TEST(WordsJson, WritesCompactObjects) {
  EXPECT_EQ(words_to_json({}), "[]");
  // The whole number 1 is written as 1.0, and the quotes inside the text are escaped.
  EXPECT_EQ(words_to_json({{"say \"x\"", 1, 2.5}}), R"([{"text":"say \"x\"","start":1.0,"end":2.5}])");
}

TEST(WordsJson, ReadsBackBitForBit) {
  // The digits of 0.30000000000000004 exceed 2^53 as an integer, so this time tests the from_chars
  // route, while 0.1 fits the quick division.
  const std::vector<Word> words = {
      {" hello", 0.1, 0.30000000000000004}, {"ß", 1e-7, 12345.678901234567}, {"", 0, 1e21}};
  EXPECT_EQ(parse_words_json(words_to_json(words)).value(), words);
}

TEST(WordsJson, NonFiniteTimesStayReadable) {
  const double inf = std::numeric_limits<double>::infinity();
  auto words = parse_words_json(words_to_json({{"a", std::nan(""), inf}}));
  ASSERT_TRUE(words);
  EXPECT_EQ((*words)[0].start, 0);
  EXPECT_EQ((*words)[0].end, std::numeric_limits<double>::max());
}

TEST(WordsJson, AcceptsOtherFormsAndRefusesBadOnes) {
  // The leading space already rules out the quick path, so this exercises the full reader with
  // swapped keys, an unknown key and an array element.
  auto mixed = parse_words_json(R"( [{"end":2,"start":1,"text":"a","x":[1]}, ["b", 3, 4.5]] )");
  ASSERT_TRUE(mixed);
  EXPECT_EQ(*mixed, (std::vector<Word>{{"a", 1, 2}, {"b", 3, 4.5}}));
  for (const char* bad : {R"([{"text":"a","start":1}])", R"([{"text":"a","start":1,"end":2,"start":3}])",
                          R"([["a",1]])", R"([{"text":1,"start":1,"end":2}])",
                          R"([{"text":"a","start":"1","end":2}])", "[] x", "{}", "", "[1]"})
    EXPECT_FALSE(parse_words_json(bad)) << bad;
}

}  // namespace
}  // namespace wq
