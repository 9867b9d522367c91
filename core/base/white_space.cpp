#include "core/base/white_space.h"

#include <cstdint>

namespace wq {
namespace {

// The code point that starts at `at` and its length in bytes; a byte that
// does not start a well-formed sequence reads as itself, one byte long (no
// white space has such a form).
struct Decoded {
  char32_t code_point;
  std::size_t length;
};

Decoded decode_at(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[at + i]); };
  const std::uint8_t lead = byte(0);
  const std::size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                                                                                 : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                                                                                : 0;
  if (length <= 1 || text.size() - at < length) return {lead, 1};
  char32_t code_point = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return {lead, 1};
    code_point = code_point << 6 | (byte(i) & 0x3F);
  }
  return {code_point, length};
}

// A control character (C0, DEL or C1) read as itself: a stray byte that
// starts no sequence is none.
bool is_control(const Decoded& d) {
  const char32_t c = d.code_point;
  return (d.length == 1 && (c < 0x20 || c == 0x7F)) || (d.length == 2 && c >= 0x80 && c <= 0x9F);
}

// The embeddings, overrides and isolates that turn the direction of the text
// after them around (U+202A..U+202E, U+2066..U+2069).
bool turns_direction(char32_t c) {
  return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::string_view trim_ascii_space(std::string_view text) {
  constexpr std::string_view space = " \t\n\r\f\v";
  const std::size_t first = text.find_first_not_of(space);
  if (first == std::string_view::npos) return text.substr(text.size());
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::vector<std::string_view> split_on_white_space(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t piece_start = 0;
  bool in_piece = false;
  for (std::size_t i = 0; i < text.size();) {
    const Decoded d = decode_at(text, i);
    if (is_unicode_white_space(d.code_point)) {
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
  std::size_t begin = 0;
  while (begin < text.size()) {
    const Decoded d = decode_at(text, begin);
    if (!is_unicode_white_space(d.code_point)) break;
    begin += d.length;
  }
  std::size_t end = begin;  // one past the last character that is not white space
  for (std::size_t i = begin; i < text.size();) {
    const Decoded d = decode_at(text, i);
    i += d.length;
    if (!is_unicode_white_space(d.code_point)) end = i;
  }
  return text.substr(begin, end - begin);
}

std::optional<std::string> tidy_text(std::string_view text, std::size_t max_characters) {
  std::string kept;
  kept.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const Decoded d = decode_at(text, i);
    if (is_control(d) && is_unicode_white_space(d.code_point))
      kept += ' ';
    else if (!is_control(d) && !turns_direction(d.code_point))
      kept.append(text.substr(i, d.length));
    i += d.length;
  }
  const std::string_view trimmed = trim_white_space(kept);
  if (trimmed.empty()) return std::nullopt;
  std::size_t end = 0;
  for (std::size_t count = 0; end < trimmed.size() && count < max_characters; ++count)
    end += decode_at(trimmed, end).length;
  return std::string(trimmed.substr(0, end));
}

}  // namespace wq
