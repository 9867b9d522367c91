/*
 * Builds frames in memory, with the Y, Cb and Cr planes one after another, without padding, in a
 * single buffer. A callback picks the samples; a flat frame takes the same path with a callback
 * that ignores the coordinates.
 */
#include "player/testing/yuv_frames.h"

#include <atomic>

namespace wq::testing {

FrameRef make_yuv_frame(std::uint32_t width, std::uint32_t height,
                        const std::function<YuvSample(std::uint32_t x, std::uint32_t y)>& sample,
                        std::uint8_t matrix, bool full_range) {
  // Shared by all calls and atomic, so frames made on several threads get different ids.
  static std::atomic<std::uint64_t> next_id{1ull << 40};
  auto frame = std::make_shared<Frame>();
  frame->size = frame_byte_size(width, height);
  frame->pixels = std::make_unique<std::uint8_t[]>(frame->size);
  frame->id = next_id++;
  frame->width = width;
  frame->height = height;
  frame->matrix = matrix;
  frame->full_range = full_range;
  std::uint8_t* luma = frame->pixels.get();
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) luma[std::size_t{y} * width + x] = sample(x, y).y;
  // Halves are rounded up, so an odd last column or row has chroma too: 5 × 3 pixels take 15 luma
  // bytes and 3 × 2 for each chroma plane, 27 in all.
  const std::uint32_t chroma_width = width - width / 2;
  const std::uint32_t chroma_height = height - height / 2;
  std::uint8_t* cb = luma + std::size_t{width} * height;
  std::uint8_t* cr = cb + std::size_t{chroma_width} * chroma_height;
  for (std::uint32_t y = 0; y < chroma_height; ++y) {
    for (std::uint32_t x = 0; x < chroma_width; ++x) {
      const YuvSample value = sample(x, y);
      cb[std::size_t{y} * chroma_width + x] = value.cb;
      cr[std::size_t{y} * chroma_width + x] = value.cr;
    }
  }
  return frame;
}

FrameRef flat_frame(std::uint32_t width, std::uint32_t height, YuvSample colour, std::uint8_t matrix,
                    bool full_range) {
  return make_yuv_frame(
      width, height, [colour](std::uint32_t, std::uint32_t) { return colour; }, matrix, full_range);
}

}  // namespace wq::testing
