#pragma once
// UTF-8 repair for text that comes from outside (child output, files).

#include <string>
#include <string_view>

namespace wq {

// The bytes as UTF-8 text, each maximal invalid subsequence replaced by one
// U+FFFD (the same rule as the Unicode standard's recommended practice).
std::string lossy_utf8(std::string_view bytes);

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// The number of code points in well-formed UTF-8 text.
size_t character_count(std::string_view text);

}  // namespace wq
