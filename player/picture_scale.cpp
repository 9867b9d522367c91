/*
 * Fits a frame into a requested box and turns it into RGBA at a given size. One scale serves both
 * sides, so the shape is kept, and each side is then rounded into range. For the pixels the frame
 * is converted once to packed RGB, three bytes a pixel, and one of two filters, chosen by how far
 * the sides shrink, writes straight into the bytes just appended to the caller's buffer.
 */
#include "player/picture_scale.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "player/colour.h"

namespace wq {

namespace {

// Bounded before the cast, since casting a double outside the range of uint32_t is undefined.
std::uint32_t side(double value) {
  const double rounded = std::round(value);
  if (!(rounded >= 1)) return 1;  // NaN too
  return rounded >= std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                              : static_cast<std::uint32_t>(rounded);
}

// Each output pixel the rounded average of its block of source pixels.
void box_filter(const std::vector<std::uint8_t>& rgb, std::uint32_t fw, std::uint32_t fh, std::uint32_t width,
                std::uint32_t height, std::uint8_t* out) {
  std::vector<std::uint32_t> x0s(width + 1);
  // Multiplied in 64 bits before dividing, so that large sides can't overflow and neighbouring
  // blocks meet without gaps: 5 pixels into 2 start at 0 and 2, giving blocks of 2 and 3.
  for (std::uint32_t j = 0; j < width; ++j)
    x0s[j] = static_cast<std::uint32_t>(std::uint64_t{fw} * j / width);
  for (std::uint32_t i = 0; i < height; ++i) {
    const auto y0 = static_cast<std::uint32_t>(std::uint64_t{fh} * i / height);
    // At least one row even where this side isn't reduced (only the other one may be), so that the
    // pixel count divided by below is never 0.
    const auto y1 =
        std::min(std::max(static_cast<std::uint32_t>(std::uint64_t{fh} * (i + 1) / height), y0 + 1), fh);
    for (std::uint32_t j = 0; j < width; ++j) {
      const std::uint32_t x0 = x0s[j];
      const auto x1 =
          std::min(std::max(static_cast<std::uint32_t>(std::uint64_t{fw} * (j + 1) / width), x0 + 1), fw);
      std::uint64_t sum[3] = {0, 0, 0};
      for (std::uint32_t y = y0; y < y1; ++y) {
        const std::uint8_t* row = rgb.data() + (std::size_t{y} * fw + x0) * 3;
        for (std::uint32_t x = x0; x < x1; ++x, row += 3) {
          sum[0] += row[0];
          sum[1] += row[1];
          sum[2] += row[2];
        }
      }
      const std::uint64_t n = std::uint64_t{y1 - y0} * (x1 - x0);
      // Half the count added first rounds to nearest: a sum of 240 over 6 pixels gives 243 / 6 =
      // 40.
      for (int c = 0; c < 3; ++c) *out++ = static_cast<std::uint8_t>((sum[c] + n / 2) / n);
      *out++ = 255;
    }
  }
}

// Each output pixel interpolated between the four source pixels nearest to
// its centre.
void bilinear_filter(const std::vector<std::uint8_t>& rgb, std::uint32_t fw, std::uint32_t fh,
                     std::uint32_t width, std::uint32_t height, std::uint8_t* out) {
  const float ex = static_cast<float>(fw) / static_cast<float>(width);
  const float ey = static_cast<float>(fh) / static_cast<float>(height);
  const auto at = [&](std::uint32_t x, std::uint32_t y, int c) {
    return static_cast<float>(rgb[(std::size_t{y} * fw + x) * 3 + c]);
  };
  for (std::uint32_t j = 0; j < height; ++j) {
    // Output pixel centres mapped onto source pixel centres, held at 0 on the border: 4 pixels
    // into 3 gives 0.17, 1.5 and 2.83. At scale 1 the fractions are 0 and pixels are copied.
    const float sy = std::max((static_cast<float>(j) + 0.5f) * ey - 0.5f, 0.0f);
    const auto y0 = static_cast<std::uint32_t>(sy);
    const std::uint32_t y1 = std::min(y0 + 1, fh - 1);
    const float fy = sy - static_cast<float>(y0);
    for (std::uint32_t k = 0; k < width; ++k) {
      const float sx = std::max((static_cast<float>(k) + 0.5f) * ex - 0.5f, 0.0f);
      const auto x0 = static_cast<std::uint32_t>(sx);
      // The last column is its own right neighbour, which keeps the read inside the row.
      const std::uint32_t x1 = std::min(x0 + 1, fw - 1);
      const float fx = sx - static_cast<float>(x0);
      for (int c = 0; c < 3; ++c) {
        const float value = (at(x1, y1, c) * fx + at(x0, y1, c) * (1 - fx)) * fy +
                            (at(x1, y0, c) * fx + at(x0, y0, c) * (1 - fx)) * (1 - fy) + 0.5f;
        *out++ = static_cast<std::uint8_t>(std::clamp(value, 0.0f, 255.0f));
      }
      *out++ = 255;
    }
  }
}

}  // namespace

std::pair<std::uint32_t, std::uint32_t> picture_size(std::uint32_t frame_width, std::uint32_t frame_height,
                                                     std::uint32_t width, std::uint32_t height) {
  const double fw = frame_width;
  const double fh = frame_height;
  // A side of a screen at most, however large the request.
  const double across = std::clamp(width, 1u, 8192u) / fw;
  const double down = std::clamp(height, 1u, 8192u) / fh;
  // The tighter side decides: 1920 × 1080 into 320 × 320 takes 1/6 rather than 0.296, giving 320 ×
  // 180.
  double scale = std::isnan(down) ? across : std::min(across, down);
  scale = std::min(scale, 1.0);
  return {side(fw * scale), side(fh * scale)};
}

void scale_to_rgba(const Frame& frame, std::uint32_t width, std::uint32_t height,
                   std::vector<std::uint8_t>& out) {
  const std::size_t at = out.size();
  out.resize(at + std::size_t{width} * height * 4, 0);
  std::vector<std::uint8_t> rgb;
  yuv420p_to_rgb(frame, RgbLayout::rgb, rgb);
  const std::uint32_t fw = frame.width;
  const std::uint32_t fh = frame.height;
  // The filters index by the frame's sides without checking, and a side of 0 would make the
  // bilinear filter's last index wrap.
  if (rgb.size() != std::size_t{fw} * fh * 3 || rgb.empty()) return;  // a short frame: black
  // Beyond a factor of 2 four neighbours would skip source pixels; at exactly 2 they still weigh
  // evenly.
  const bool strong = static_cast<float>(fw) / static_cast<float>(width) > 2.0f ||
                      static_cast<float>(fh) / static_cast<float>(height) > 2.0f;
  if (strong)
    box_filter(rgb, fw, fh, width, height, out.data() + at);
  else
    bilinear_filter(rgb, fw, fh, width, height, out.data() + at);
}

}  // namespace wq
