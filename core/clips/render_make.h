#pragma once
// Reading a render file's name back into its extension and make number, for a
// path that must be where the library keeps that clip's renders.

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>

#include "core/base/error.h"

namespace wq {

// (extension as written, make; 0 for a file without a make). Fails with
// "{} has no extension", "{} isn't a make of clip {}" or
// "{} isn't where the library keeps it ({})".
Result<std::pair<std::string, int64_t>> parse_render_make(const std::filesystem::path& root, int64_t clip_id,
                                                          const std::filesystem::path& file);

}  // namespace wq
