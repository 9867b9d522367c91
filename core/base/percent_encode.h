#pragma once
// Percent-encoding of a text placed in a URL's query.

#include <string>
#include <string_view>

namespace wq {

// Keeps the bytes of A–Z, a–z, 0–9, "-", ".", "_" and "~"; every other byte
// becomes "%" and two upper-case hexadecimal digits.
std::string percent_encode(std::string_view text);

}  // namespace wq
