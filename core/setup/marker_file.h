#pragma once
// Reading the small marker files setup writes to say what it installed (the
// GPU add-on's "installed", a model folder's checked list).

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace wq {

// The file's first `limit` bytes at most; none when it can't be opened or
// read. A marker is short, so anything longer is cut and then never matches.
std::optional<std::string> read_marker_file(const std::filesystem::path& path, std::size_t limit = 4096);

}  // namespace wq
