#pragma once
// Turning a frame's YUV 4:2:0 pixels into RGB. `YuvColourMatrix` holds the
// constants of a frame's matrix (BT.601, BT.709, BT.2020) and range; the GPU
// path takes its normalised rows into the shader, the software path and the
// player's pictures convert with `yuv420p_to_rgb` in fixed point.

#include <array>
#include <cstdint>
#include <vector>

#include "player/frame.h"

namespace wq {

struct YuvColourMatrix {
  double kr = 0.299;  // the luma weights of red and blue
  double kb = 0.114;
  bool full_range = false;

  // Rows r, g and b applied to (Y, Cb, Cr, 1), the samples divided by 255;
  // the results are clamped to 0..1.
  using Row = std::array<float, 4>;
  struct Rows {
    Row r, g, b;
  };
  Rows rows() const;

  // The same conversion in integers with 16 fraction bits.
  struct Fixed {
    std::int32_t luma;  // 76309 in the limited range, 65536 in the full one
    std::int32_t cr_r, cb_g, cr_g, cb_b;
    std::int32_t off_r, off_g, off_b;
  };
  Fixed fixed() const;
};

// The matrix of a frame's code and range; a code we don't know counts as
// BT.601, the decoder's default.
YuvColourMatrix colour_matrix(std::uint8_t matrix, bool full_range);

enum class RgbLayout {
  bgrx,  // 4 bytes a pixel, B G R then 0: the software screen's pixels
  rgb,   // 3 bytes a pixel: the player's pictures
};

// Converts `frame` into `out`, resized to width × height pixels of `layout`,
// rows top to bottom. Each pixel takes the chroma sample above-left of it.
// A frame whose pixels are shorter than its three planes gives nothing
// (`out` empty). `out` keeps its capacity, so a caller that reuses it
// allocates once.
void yuv420p_to_rgb(const Frame& frame, RgbLayout layout, std::vector<std::uint8_t>& out);

}  // namespace wq
