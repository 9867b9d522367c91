#pragma once
// Writing a small file in one go, for the fetch code's own files (the info
// file of a VOD, `playable.json`).

#include <filesystem>
#include <string_view>

#include "core/base/error.h"

namespace wq {

// Creates or truncates the file and writes the bytes; fails with the
// system's error.
Result<void> write_whole_file(const std::filesystem::path& file, std::string_view bytes);

}  // namespace wq
