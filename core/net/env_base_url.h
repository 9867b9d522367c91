#pragma once
// Base addresses that the environment may set for a service (the file host
// of annotations, the host of cast pictures): the one reading of such a
// variable.

#include <optional>
#include <string>

namespace wq {

// The variable's value trimmed of Unicode white space at both ends and then
// of every trailing "/"; none when it is unset, not UTF-8, or empty after
// that. The address itself (its scheme, its form) is not judged here.
std::optional<std::string> env_base_url(const char* name);

}  // namespace wq
