#pragma once
// The library's two folders as this platform places them, for the application
// identifier "app.wrenquill":
//   app_data_dir = $XDG_CONFIG_HOME/app.wrenquill (default ~/.config/app.wrenquill)
//   root         = $XDG_DATA_HOME/app.wrenquill   (default ~/.local/share/app.wrenquill)
//   videos_dir   = the user's Videos folder (XDG_VIDEOS_DIR of user-dirs.dirs)
//                  joined with "Wrenquill"; absent when it cannot be resolved.
// Reads the environment and one small file; creates nothing.

#include <filesystem>
#include <optional>
#include <string_view>

#include "core/base/error.h"
#include "core/store/paths.h"

namespace wq {

inline constexpr std::string_view app_identifier = "app.wrenquill";

// Fails only when neither $HOME nor the password database names a home folder.
Result<LibraryPaths> platform_library_paths();

// The Videos folder from user-dirs.dirs in the given config folder, or from
// $XDG_VIDEOS_DIR; none when neither names one.
std::optional<std::filesystem::path> user_videos_dir(const std::filesystem::path& config_home,
                                                     const std::filesystem::path& home);

}  // namespace wq
