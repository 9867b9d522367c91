#pragma once
// Turning a tool's error output into the tail of a user-facing message.

#include <cstddef>
#include <string>
#include <string_view>

namespace wq {

// The last `count` lines of `text` that are not blank, in their order, joined
// by line feeds, with the home folder shown as "~". Empty when none qualifies.
std::string stderr_tail(std::string_view text, std::size_t count);

// `text` with every occurrence of the home folder ($HOME without trailing
// slashes) replaced by "~". Unchanged when HOME is unset or only slashes.
std::string hide_home_dir(std::string_view text);

}  // namespace wq
