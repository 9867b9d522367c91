#include "core/search/fold_text.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace wq {
namespace {

bool is_word_character(UChar32 c) {
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const int8_t category = u_charType(c);
  return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER || category == U_OTHER_NUMBER;
}

bool is_mark(UChar32 c) {
  const int8_t category = u_charType(c);
  return category == U_NON_SPACING_MARK || category == U_COMBINING_SPACING_MARK ||
         category == U_ENCLOSING_MARK;
}

bool is_ascii(std::string_view text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

// ASCII needs no decomposition and has only simple case mappings.
std::vector<std::string> fold_ascii(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool digit = c >= '0' && c <= '9';
    if (letter || digit) {
      word.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    } else if (!word.empty()) {
      words.push_back(std::move(word));
      word.clear();
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

}  // namespace

std::vector<std::string> fold_text(std::string_view text) {
  if (is_ascii(text)) return fold_ascii(text);

  // Canonical decomposition (NFD), never compatibility: ligatures and
  // full-width forms stay as they are.
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  icu::UnicodeString source =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  icu::UnicodeString decomposed;
  if (U_SUCCESS(status)) decomposed = nfd->normalize(source, status);
  if (U_FAILURE(status)) decomposed = source;

  std::vector<std::string> words;
  std::string word;
  auto end_word = [&] {
    if (!word.empty()) words.push_back(std::move(word));
    word.clear();
  };
  const int32_t length = decomposed.length();
  for (int32_t i = 0; i < length;) {
    const UChar32 c = decomposed.char32At(i);
    i += U16_LENGTH(c);
    if (is_mark(c)) continue;
    // After decomposition and dropping marks, the full lower-case mapping of
    // every remaining character equals its simple one: the only character
    // whose full mapping is longer (capital I with dot above) has already been
    // decomposed.
    const UChar32 lower = u_tolower(c);
    if (!is_word_character(lower)) {
      end_word();
      continue;
    }
    char buffer[U8_MAX_LENGTH];
    int32_t used = 0;
    UBool error = false;
    U8_APPEND(reinterpret_cast<uint8_t*>(buffer), used, U8_MAX_LENGTH, lower, error);
    if (error) {
      end_word();
      continue;
    }
    word.append(buffer, static_cast<size_t>(used));
  }
  end_word();
  return words;
}

}  // namespace wq
