#include "core/base/fold_text.h"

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

using WordSink = std::function<void(std::string_view, size_t, size_t)>;

// Canonical decomposition (NFD), never compatibility: ligatures and full-width
// forms stay as they are. Each character is decomposed on its own: NFD of a
// whole text differs from that only in the order of combining marks, and
// every mark is dropped here anyway.
void fold_unicode(std::string_view text, const WordSink& sink) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  if (U_FAILURE(status)) nfd = nullptr;

  std::string word;
  size_t begin = 0, end = 0;
  auto end_word = [&] {
    if (!word.empty()) sink(word, begin, end);
    word.clear();
  };
  auto append = [&](UChar32 c, size_t from, size_t to) {
    if (is_mark(c)) return;
    // After decomposition and dropping marks, the full lower-case mapping of
    // every remaining character equals its simple one: the only character
    // whose full mapping is longer (capital I with dot above) has already been
    // decomposed.
    const UChar32 lower = u_tolower(c);
    if (!is_word_character(lower)) {
      end_word();
      return;
    }
    char buffer[U8_MAX_LENGTH];
    int32_t used = 0;
    UBool error = false;
    U8_APPEND(reinterpret_cast<uint8_t*>(buffer), used, U8_MAX_LENGTH, lower, error);
    if (error) {
      end_word();
      return;
    }
    if (word.empty()) begin = from;
    end = to;
    word.append(buffer, static_cast<size_t>(used));
  };

  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  icu::UnicodeString decomposition;
  for (int32_t i = 0; i < length;) {
    const auto from = static_cast<size_t>(i);
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    const auto to = static_cast<size_t>(i);
    if (c < 0) {  // an invalid sequence separates words
      end_word();
      continue;
    }
    if (nfd && nfd->getDecomposition(c, decomposition)) {
      for (int32_t k = 0; k < decomposition.length();) {
        const UChar32 part = decomposition.char32At(k);
        k += U16_LENGTH(part);
        append(part, from, to);
      }
    } else {
      append(c, from, to);
    }
  }
  end_word();
}

}  // namespace

void fold_text_spans(std::string_view text, const WordSink& word) {
  if (fold_detail::is_ascii(text))
    fold_detail::fold_ascii(text, word);
  else
    fold_unicode(text, word);
}

std::vector<std::string> fold_text(std::string_view text) {
  std::vector<std::string> words;
  fold_text_spans(text, [&](std::string_view word, size_t, size_t) { words.emplace_back(word); });
  return words;
}

bool has_word_character(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (c >= 0 && is_word_character(c)) return true;
  }
  return false;
}

}  // namespace wq
