#pragma once
// Reading a whole file that the user named, safely: the path is opened once
// and must be a regular file on that descriptor (a FIFO or a device would
// block or never end), and the file must be no bigger than a limit, checked
// before anything is read and again while reading, since the file may grow.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/base/error.h"

namespace wq {

// The file's bytes; none when it holds more than `limit` bytes. Fails with
// the system's error, or "it isn't a regular file".
Result<std::optional<std::string>> read_regular_file(const std::filesystem::path& path, std::uint64_t limit);

}  // namespace wq
