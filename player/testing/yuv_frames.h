#pragma once
// Frames made in memory for the screen's and the colour conversion's tests:
// every sample chosen by the test.

#include <cstdint>
#include <functional>

#include "player/frame.h"

namespace wq::testing {

struct YuvSample {
  std::uint8_t y, cb, cr;
};

// A width × height frame whose luma at (x, y) and chroma at chroma sample
// (x, y) come from `sample` (luma from the pixel's call, chroma from the
// call at the chroma sample's own coordinates). Ids rise from 1 << 40.
FrameRef make_yuv_frame(std::uint32_t width, std::uint32_t height,
                        const std::function<YuvSample(std::uint32_t x, std::uint32_t y)>& sample,
                        std::uint8_t matrix = MATRIX_BT601, bool full_range = false);

// A frame of one colour.
FrameRef flat_frame(std::uint32_t width, std::uint32_t height, YuvSample colour,
                    std::uint8_t matrix = MATRIX_BT601, bool full_range = false);

}  // namespace wq::testing
