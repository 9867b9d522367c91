#pragma once
// Lower-casing text people write (chat authors, cheer words, tool messages)
// by Unicode's full mapping, the same whatever the user's language: one
// character may become several.

#include <string>
#include <string_view>

namespace wq {

// The text in lower case; bytes that aren't UTF-8 become U+FFFD.
std::string lower_case_text(std::string_view text);

// Machine text (schemes, hosts, extensions) with only A-Z lower-cased.
std::string ascii_lower(std::string_view text);

}  // namespace wq
