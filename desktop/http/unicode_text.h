#pragma once
// The few Unicode rules the request parser needs: UTF-8 validity and the
// White_Space property, used to split the request line and trim header
// names and values.

#include <string_view>
#include <vector>

#include "core/base/utf8.h"

namespace wq {

// Whether the code point has the Unicode White_Space property.
bool is_unicode_white_space(char32_t code_point);

// Splits valid UTF-8 text on runs of white space, dropping empty pieces.
std::vector<std::string_view> split_on_white_space(std::string_view text);

// Valid UTF-8 text without its leading and trailing white space.
std::string_view trim_white_space(std::string_view text);

}  // namespace wq
