#pragma once
// Entity tags of annotation files, compared loosely: the file host may answer
// the same version as a weak tag, with or without quotes, in any letter case.

#include <string>
#include <string_view>

namespace wq {

// Trims white space, removes one leading "W/", trims double quotes at both
// ends and lowers ASCII letters.
std::string normalize_etag(std::string_view etag);

bool same_etag(std::string_view a, std::string_view b);

}  // namespace wq
