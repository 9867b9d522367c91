#pragma once
// Trimming and splitting text on white space: the one place that says what
// counts as white space. ASCII space for machine text (header lines, tool
// output, file lines); Unicode's White_Space property for text people write
// (chat messages, request lines and header values).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wq {

// The text without leading and trailing ASCII space (" \t\n\r\f\v").
std::string_view trim_ascii_space(std::string_view text);

// Whether the code point has the Unicode White_Space property.
bool is_unicode_white_space(char32_t code_point);

// The text without leading and trailing Unicode white space. Bytes that are
// not UTF-8 are never white space.
std::string_view trim_white_space(std::string_view text);

// Splits the text on runs of Unicode white space, dropping empty pieces.
std::vector<std::string_view> split_on_white_space(std::string_view text);

// A title or note as the user typed it, tidied: control characters dropped
// (those that are white space, a tab or a line break, become a space) and
// so are the marks that turn the text's direction around (a NUL ends the
// text for other programs, U+202E shows the rest backwards); then Unicode
// white space trimmed from both ends and at most `max_characters` code
// points kept; none when nothing is left.
std::optional<std::string> tidy_text(std::string_view text, std::size_t max_characters = 200);

}  // namespace wq
