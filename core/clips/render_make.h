#pragma once
// Reading a render file's name back into its extension and make number, for a
// path that must be where the library keeps that clip's renders.

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>

#include "core/base/error.h"

namespace wq {

// (extension as written, make). The folder is checked first ("{} isn't where
// the library keeps it ({})"), then the extension ("{} has no extension"),
// then the name: "<clip id>-<make>" with a make of 1 or more, as render_make
// hands them out, else "{} isn't a make of clip {}".
Result<std::pair<std::string, int64_t>> parse_render_make(const std::filesystem::path& root, int64_t clip_id,
                                                          const std::filesystem::path& file);

}  // namespace wq
