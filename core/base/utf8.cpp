#include "core/base/utf8.h"

#include <cstdint>
#include <cstring>

namespace wq {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool is_continuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// Length of the valid sequence at `at`, or 0 with `invalid_length` set to the
// length of the maximal invalid subpart to replace.
std::size_t valid_sequence(std::string_view s, std::size_t at, std::size_t& invalid_length) {
  const auto b0 = static_cast<unsigned char>(s[at]);
  invalid_length = 1;
  if (b0 < 0x80) return 1;
  std::size_t need = 0;
  unsigned char low = 0x80, high = 0xBF;  // range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    if (b0 == 0xE0) low = 0xA0;
    if (b0 == 0xED) high = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t i = 1; i <= need; ++i) {
    if (at + i >= s.size()) return 0;
    const auto b = static_cast<unsigned char>(s[at + i]);
    const bool ok = i == 1 ? (b >= low && b <= high) : is_continuation(b);
    if (!ok) return 0;
    invalid_length = i + 1;
  }
  return need + 1;
}

}  // namespace

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t invalid_length = 1;
    const std::size_t length = valid_sequence(bytes, at, invalid_length);
    if (length > 0) {
      out.append(bytes.substr(at, length));
      at += length;
    } else {
      // The bytes examined before the fault were a valid prefix: one
      // replacement covers them all.
      out.append(kReplacement);
      at += invalid_length;
    }
  }
  return out;
}

bool is_valid_utf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    // Stored text is mostly ASCII: eight bytes without a high bit at a time.
    for (uint64_t block = 0; text.size() - i >= sizeof block; i += sizeof block) {
      std::memcpy(&block, text.data() + i, sizeof block);
      if (block & 0x8080808080808080u) break;
    }
    if (i == text.size()) break;
    uint8_t lead = static_cast<uint8_t>(text[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    size_t length;
    uint8_t low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;   // overlong
      if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;   // overlong
      if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
      return false;
    }
    if (text.size() - i < length) return false;
    uint8_t second = static_cast<uint8_t>(text[i + 1]);
    if (second < low || second > high) return false;
    for (size_t k = 2; k < length; ++k) {
      uint8_t next = static_cast<uint8_t>(text[i + k]);
      if (next < 0x80 || next > 0xBF) return false;
    }
    i += length;
  }
  return true;
}

size_t character_count(std::string_view text) {
  size_t count = 0;
  for (char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  return count;
}

}  // namespace wq
