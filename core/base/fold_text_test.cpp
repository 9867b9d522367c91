#include "core/base/fold_text.h"

#include <gtest/gtest.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <random>
#include <tuple>

namespace wq {
namespace {

using Words = std::vector<std::string>;

TEST(FoldText, FoldsAccentsCaseAndSplitsWords) {
  struct Case {
    const char* text;
    Words words;
  };
  const Case cases[] = {
      {"Café au LAIT", {"cafe", "au", "lait"}},
      {"NAÏVE", {"naive"}},
      {"İstanbul", {"istanbul"}},
      {"Straße", {"straße"}},
      {"\xEF\xAC\x81ne", {"\xEF\xAC\x81ne"}},  // the fi ligature stays
      {"...!?", {}},
      {"", {}},
      {"don't", {"don", "t"}},
      {"e-mail", {"e", "mail"}},
      {"1,000", {"1", "000"}},
      {"2h", {"2h"}},
      {"hi \xF0\x9F\x98\x80 there", {"hi", "there"}},              // emoji vanish
      {"ΣΟΦΊΑ", {"σοφια"}},                                        // no final-sigma context rule
      {"\xE3\x82\xAC", {"\xE3\x82\xAB"}},                          // ga loses its voicing mark
      {"\xEA\xB0\x81", {"\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8"}},  // Hangul syllable to jamo
      {"ab\xFF"
       "cd",
       {"ab", "cd"}},       // an invalid byte separates
      {"½ Ⅻ", {"½", "ⅻ"}},  // No and Nl numbers are word characters
  };
  for (const Case& c : cases) EXPECT_EQ(fold_text(c.text), c.words) << c.text;
}

// Folding as first written: NFD of the whole text, marks dropped, lower case,
// runs of letters and digits. The per-character folding must agree with it.
Words reference_fold(const std::string& text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString decomposed =
      icu::Normalizer2::getNFDInstance(status)->normalize(icu::UnicodeString::fromUTF8(text), status);
  Words words;
  std::string word;
  for (int32_t i = 0; i < decomposed.length();) {
    const UChar32 c = decomposed.char32At(i);
    i += U16_LENGTH(c);
    const int8_t type = u_charType(c);
    if (type == U_NON_SPACING_MARK || type == U_COMBINING_SPACING_MARK || type == U_ENCLOSING_MARK) continue;
    const UChar32 lower = u_tolower(c);
    const int8_t lower_type = u_charType(lower);
    if (u_hasBinaryProperty(lower, UCHAR_ALPHABETIC) || lower_type == U_DECIMAL_DIGIT_NUMBER ||
        lower_type == U_LETTER_NUMBER || lower_type == U_OTHER_NUMBER) {
      icu::UnicodeString(lower).toUTF8String(word);
    } else if (!word.empty()) {
      words.push_back(std::move(word));
      word.clear();
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

TEST(FoldText, AgreesWithWholeTextDecomposition) {
  // Pieces from many scripts, with combining marks in both orders.
  const std::vector<std::string> pieces = {"a",
                                           "Z",
                                           " ",
                                           "-",
                                           "é",
                                           "e\xCC\x81",
                                           "\xCC\xA3\xCC\x81",
                                           "한",
                                           "국어",
                                           "नमस्ते",
                                           "हिन्दी",
                                           "مرحبا",
                                           "ا\xD9\x8E",
                                           "ß",
                                           "İ",
                                           "ﬁ",
                                           "😀",
                                           "½",
                                           "Ⅻ",
                                           "ガ",
                                           "ǅ",
                                           "ΣΟΦΊΑ",
                                           "\xE0\xA4\x95\xE0\xA5\x8D"};
  std::mt19937 random(11);
  std::uniform_int_distribution<size_t> pick(0, pieces.size() - 1), length(1, 12);
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    for (size_t i = length(random); i > 0; --i) text += pieces[pick(random)];
    ASSERT_EQ(fold_text(text), reference_fold(text)) << text;
  }
}

TEST(FoldText, SpansCoverTheFoldedBytes) {
  const std::string text = "Ça va, 한국어 नमस्ते!";
  std::vector<std::string> sources;
  fold_text_spans(text, [&](std::string_view, size_t begin, size_t end) {
    sources.push_back(text.substr(begin, end - begin));
  });
  // The vowel sign that ends the last word is a mark: folded away, outside the span.
  EXPECT_EQ(sources, (Words{"Ça", "va", "한국어", "नमस्त"}));
}

TEST(FoldText, DirectSinkFoldsAlike) {
  using Span = std::tuple<std::string, size_t, size_t>;
  const char* const texts[] = {
      "", " hello", "Hello, WORLD!", "don't stop", "abc123 DEF456x", "  ...  ", "MiXeD cAsE 9",
      "Café au LAIT", "hi \xF0\x9F\x98\x80 there", "ab\xFF" "cd", "Ça va, 한국어 नमस्ते!",
  };
  for (const char* text : texts) {
    std::vector<Span> through_function, direct;
    fold_text_spans(text, [&](std::string_view word, size_t begin, size_t end) {
      through_function.emplace_back(word, begin, end);
    });
    fold_text_spans_to(text, [&](std::string_view word, size_t begin, size_t end) {
      direct.emplace_back(word, begin, end);
    });
    EXPECT_EQ(direct, through_function) << text;
    EXPECT_EQ(direct.size(), fold_text(text).size()) << text;
  }
}

// A text is folded as ASCII only when no byte of it is above ASCII, wherever
// that byte stands: among the first eight, past them, or in the last few.
TEST(FoldText, AccentsFoldWhereverTheyStand) {
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"\xC3\xA9tude", {"etude"}},
      {"abcdefg\xC3\xA9", {"abcdefge"}},
      {"abcdefgh\xC3\xA9tude", {"abcdefghetude"}},
      {"abcdefghijklmno\xC3\x89 x", {"abcdefghijklmnoe", "x"}},
      {"abcdefghijklmnop q\xC3\xA9", {"abcdefghijklmnop", "qe"}},
      {"abcdefghijklmnop qrstuvwx", {"abcdefghijklmnop", "qrstuvwx"}},
  };
  for (const auto& [text, words] : cases) {
    EXPECT_EQ(fold_text(text), words) << text;
    std::vector<std::string> direct;
    fold_text_spans_to(text, [&](std::string_view word, size_t, size_t) { direct.emplace_back(word); });
    EXPECT_EQ(direct, words) << text;
  }
}

}  // namespace
}  // namespace wq
