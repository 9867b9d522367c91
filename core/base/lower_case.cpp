/*
 * Lower-cases text by plain arithmetic on A-Z, or through ICU in lower_case_text once a byte of
 * 0x80 or above appears.
 */
#include "core/base/lower_case.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace wq {

std::string lower_case_text(std::string_view text) {
  // Plain ASCII, by far the common case, needs no conversion.
  bool ascii = true;
  for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) {
    std::string lower(text);
    for (char& c : lower)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
  }
  std::string out;
  // The root locale keeps language rules out: under a Turkish one, "I" would become a dotless "ı"
  // instead of "i".
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace wq
