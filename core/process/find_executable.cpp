/*
 * Walks a PATH value from left to right and answers the first folder entry that holds a runnable
 * file of the given name.
 */
#include "core/process/find_executable.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace wq {

namespace {

bool is_executable_file(const std::filesystem::path& candidate) {
  struct stat info {};
  if (::stat(candidate.c_str(), &info) != 0) return false;
  // Folders usually carry the execute bit too, so that check alone would accept them.
  if (!S_ISREG(info.st_mode)) return false;
  return ::access(candidate.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<std::filesystem::path> find_executable_in(std::string_view name, std::string_view path_value) {
  if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
  while (true) {
    const auto colon = path_value.find(':');
    // Without a colon `substr` takes the whole rest. "/a::/b" gives "/a", an empty entry that is
    // skipped, and "/b".
    const auto entry = path_value.substr(0, colon);
    if (!entry.empty()) {
      auto candidate = std::filesystem::path(entry) / name;
      if (is_executable_file(candidate)) return candidate;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    path_value.remove_prefix(colon + 1);
  }
}

std::optional<std::filesystem::path> find_executable(std::string_view name) {
  const char* path_value = std::getenv("PATH");
  if (!path_value) return std::nullopt;
  return find_executable_in(name, path_value);
}

}  // namespace wq
