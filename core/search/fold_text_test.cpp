#include "core/search/fold_text.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace wq
