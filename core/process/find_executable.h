#pragma once
// The executable finder: a bare program name looked up in the folders of PATH.

#include <filesystem>
#include <optional>
#include <string_view>

namespace wq {

// The first regular, executable file named `name` in the folders of the
// PATH environment variable, in their order; none when there is none or PATH
// is unset. Empty PATH entries are skipped. A name holding "/" is not looked
// up and answers none.
std::optional<std::filesystem::path> find_executable(std::string_view name);

// The same search over the given PATH value.
std::optional<std::filesystem::path> find_executable_in(std::string_view name, std::string_view path_value);

}  // namespace wq
