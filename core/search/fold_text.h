#pragma once
// Text folding shared by every search and by the texts they are matched
// against: accents dropped, letters lower-cased, the text cut into words of
// letters and digits. Both sides of a match must go through this one function
// so they fold alike. Pure and thread-safe.

#include <string>
#include <string_view>
#include <vector>

namespace wq {

// The folded words of a UTF-8 text, in order; empty when it has no letter or
// digit. Invalid UTF-8 sequences count as separators.
std::vector<std::string> fold_text(std::string_view text);

}  // namespace wq
