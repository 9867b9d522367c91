#pragma once
// Pictures of frames for the page: the size a frame is reduced to for a
// requested box (never enlarged, its shape kept), and the frame converted
// and reduced to RGBA, averaging whole blocks for strong reductions and
// interpolating between the four nearest pixels for mild ones.

#include <cstdint>
#include <utility>
#include <vector>

#include "player/frame.h"

namespace wq {

// The size of a fw × fh frame fitted into `width` × `height` (0 counts as
// 1, above 8192 as 8192), never larger than the frame, each side at least 1.
std::pair<std::uint32_t, std::uint32_t> picture_size(std::uint32_t frame_width, std::uint32_t frame_height,
                                                     std::uint32_t width, std::uint32_t height);

// Appends `width` × `height` pixels of R, G, B, 255, rows top to bottom:
// the frame converted to RGB, then reduced with a box filter when a side
// shrinks more than twice, else bilinearly. The frame holds its planes.
void scale_to_rgba(const Frame& frame, std::uint32_t width, std::uint32_t height,
                   std::vector<std::uint8_t>& out);

}  // namespace wq
