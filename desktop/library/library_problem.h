#pragma once
// The start-up outcome of opening the library, kept as managed state on every
// start for the `library_problem`, `set_library_aside` and `show_library`
// commands.

#include <filesystem>
#include <optional>
#include <string>

#include "core/store/paths.h"

namespace wq {

struct LibraryProblem {
  std::filesystem::path db_path;       // <app_data_dir>/library.sqlite, always set
  std::optional<std::string> message;  // the open failure with its chain; none when it opened
  std::optional<LibraryPaths> paths;   // the folders the failed open used; none when it opened
};

}  // namespace wq
