/*
 * Works out the library folders from environment variables, the password database and the
 * user-dirs.dirs file. The home folder is resolved first because the default locations and "$HOME"
 * values build on it. The config folder comes next, since it is both a result and the place where
 * the Videos setting is looked up. A missing Videos folder leaves its field unset and does not
 * fail the call.
 */
#include "core/library_files/library_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "core/base/white_space.h"

namespace wq {

namespace fs = std::filesystem;

namespace {

// An empty HOME counts as unset. The passwd entry lies in storage that later calls may overwrite,
// so its folder is copied into a path at once.
std::optional<fs::path> home_folder() {
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home);
  if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir && *entry->pw_dir)
    return fs::path(entry->pw_dir);
  return std::nullopt;
}

// An XDG base folder: the variable when it holds an absolute path, else the default.
fs::path xdg_folder(const char* variable, const fs::path& fallback) {
  const char* value = std::getenv(variable);
  if (value && *value && fs::path(value).is_absolute()) return fs::path(value);
  return fallback;
}

// Expands a user-dirs value: "$HOME/Videos" or "/abs/path"; anything else is none.
std::optional<fs::path> expand_user_dir(std::string value, const fs::path& home) {
  if (value.starts_with("$HOME")) {
    std::string rest = value.substr(5);
    // "$HOME" must be the whole variable name: "$HOMER/x" leaves "R/x" and is refused, while
    // "$HOME" alone gives the home folder.
    if (!rest.empty() && rest.front() != '/') return std::nullopt;
    return fs::path(home.native() + rest);
  }
  if (value.starts_with("/")) return fs::path(value);
  return std::nullopt;
}

}  // namespace

std::optional<fs::path> user_videos_dir(const fs::path& config_home, const fs::path& home) {
  std::ifstream file(config_home / "user-dirs.dirs");
  std::string line;
  std::optional<fs::path> found;
  while (file && std::getline(file, line)) {
    constexpr std::string_view key = "XDG_VIDEOS_DIR=";
    const std::string_view setting = trim_ascii_space(line);
    if (!setting.starts_with(key)) continue;
    std::string value(setting.substr(key.size()));
    // The length check keeps a lone quote from serving as both the opening and the closing one.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    // A later value that cannot be expanded also clears an earlier good one, and the environment
    // variable is then tried.
    found = expand_user_dir(value, home);  // the last assignment wins, as in a shell
  }
  if (found) return found;
  if (const char* env = std::getenv("XDG_VIDEOS_DIR"); env && *env) return expand_user_dir(env, home);
  return std::nullopt;
}

Result<LibraryPaths> platform_library_paths() {
  std::optional<fs::path> home = home_folder();
  if (!home) return fail("the home folder is unknown");
  fs::path config_home = xdg_folder("XDG_CONFIG_HOME", *home / ".config");
  fs::path data_home = xdg_folder("XDG_DATA_HOME", *home / ".local" / "share");
  LibraryPaths paths;
  paths.app_data_dir = config_home / std::string(app_identifier);
  paths.root = data_home / std::string(app_identifier);
  if (auto videos = user_videos_dir(config_home, *home)) paths.videos_dir = *videos / "Wrenquill";
  return paths;
}

}  // namespace wq
