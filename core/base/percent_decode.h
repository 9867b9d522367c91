#pragma once
// Percent-decoding of URL parts (paths, hosts, command names).

#include <string>
#include <string_view>

namespace wq {

// Decodes "%XX" escapes (either letter case) into their bytes; a "%" not
// followed by two hexadecimal digits stays as it is. The result may hold any
// bytes: callers that need text check it is UTF-8.
std::string percent_decode(std::string_view text);

}  // namespace wq
