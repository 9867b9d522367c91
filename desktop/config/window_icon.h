#pragma once
// The program's window icon: the product's picture embedded with the front
// end ("favicon.png"), as RGBA pixels. The shell hands it to every window it
// opens; a picture that can't be read leaves the program without an icon of
// its own, which is no reason to stop.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/base/error.h"
#include "desktop/app_server/embedded_files.h"

namespace wq {

struct WindowIcon {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // rows top to bottom, 4 bytes a pixel, no padding
};

// Decodes a PNG (or any picture format the system's loader reads) to RGBA;
// pictures without alpha become opaque.
Result<WindowIcon> decode_window_icon(std::span<const unsigned char> picture);

// The icon from the embedded files, or nothing when "favicon.png" is missing
// or unreadable.
std::optional<WindowIcon> load_default_window_icon(
    std::span<const EmbeddedFile> files = embedded_front_end());

}  // namespace wq
