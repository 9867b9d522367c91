/*
 * Splits and trims UTF-8 text by decoding it one code point at a time and testing each for white
 * space. The decoder checks nothing, so the text must be valid UTF-8 beforehand. The results are
 * views into the caller's text, which must outlive them.
 */
#include "desktop/http/unicode_text.h"

#include <cstdint>

namespace wq {
namespace {

// Decodes the code point at `at` of valid UTF-8 text and its length in bytes.
struct Decoded {
  char32_t code_point;
  size_t length;
};

// The lead byte's range gives the length, and each later byte adds six bits: 0xE2 0x80 0xA9 gives
// 0x2029 and length 3.
Decoded decode_at(std::string_view text, size_t at) {
  auto byte = [&](size_t i) { return static_cast<uint8_t>(text[at + i]); };
  uint8_t lead = byte(0);
  if (lead < 0x80) return {lead, 1};
  if (lead < 0xE0) return {static_cast<char32_t>((lead & 0x1F) << 6 | (byte(1) & 0x3F)), 2};
  if (lead < 0xF0) {
    return {static_cast<char32_t>((lead & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F)), 3};
  }
  return {static_cast<char32_t>((lead & 0x07) << 18 | (byte(1) & 0x3F) << 12 | (byte(2) & 0x3F) << 6 |
                                (byte(3) & 0x3F)),
          4};
}

}  // namespace

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::vector<std::string_view> split_on_white_space(std::string_view text) {
  std::vector<std::string_view> pieces;
  size_t piece_start = 0;
  bool in_piece = false;
  for (size_t i = 0; i < text.size();) {
    Decoded d = decode_at(text, i);
    if (is_unicode_white_space(d.code_point)) {
      // A run of white space closes a piece only at its first character, so no empty pieces arise.
      if (in_piece) pieces.push_back(text.substr(piece_start, i - piece_start));
      in_piece = false;
    } else if (!in_piece) {
      piece_start = i;
      in_piece = true;
    }
    i += d.length;
  }
  if (in_piece) pieces.push_back(text.substr(piece_start));
  return pieces;
}

std::string_view trim_white_space(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    Decoded d = decode_at(text, begin);
    if (!is_unicode_white_space(d.code_point)) break;
    begin += d.length;
  }
  size_t end = begin;  // one past the last character that is not white space
  // Goes forward over the rest, since characters are decoded from their lead byte. White space
  // inside is kept once a later character moves `end` past it: "a b " ends at 3.
  for (size_t i = begin; i < text.size();) {
    Decoded d = decode_at(text, i);
    i += d.length;
    if (!is_unicode_white_space(d.code_point)) end = i;
  }
  return text.substr(begin, end - begin);
}

}  // namespace wq
