// The page's pictures of frames: their sizes, and the two reductions
// against sums worked out by hand on full-range grey frames (luma = value).

#include "player/picture_scale.h"

#include <gtest/gtest.h>

#include "player/testing/yuv_frames.h"

namespace wq {
namespace {

TEST(PictureSize, FitsTheRequestKeepsTheShapeNeverEnlarges) {
  struct Case {
    std::uint32_t fw, fh, w, h, expected_w, expected_h;
  };
  for (const Case& c : std::initializer_list<Case>{
           {1920, 1080, 320, 320, 320, 180},
           {1920, 1080, 4000, 4000, 1920, 1080},
           {1920, 1080, 0, 0, 1, 1},
           {1920, 1080, 100000, 100000, 1920, 1080},
           {100, 10000, 8192, 100000, 82, 8192},  // a side above 8192 counts as 8192
           {5, 3, 2, 2, 2, 1},
       }) {
    EXPECT_EQ(picture_size(c.fw, c.fh, c.w, c.h), std::pair(c.expected_w, c.expected_h))
        << c.fw << "x" << c.fh << " into " << c.w << "x" << c.h;
  }
}

FrameRef grey_ramp(std::uint32_t width, std::uint32_t height) {
  return testing::make_yuv_frame(
      width, height,
      [width](std::uint32_t x, std::uint32_t y) {
        return testing::YuvSample{static_cast<std::uint8_t>(10 * (y * width + x)), 128, 128};
      },
      MATRIX_BT601, true);
}

TEST(ScaleToRgba, StrongReductionsAverageBlocksMildOnesInterpolate) {
  // 6 × 2 into 2 × 1 (three times narrower): blocks of 3 × 2 pixels.
  FrameRef wide = grey_ramp(6, 2);
  std::vector<std::uint8_t> out = {7};  // appended after what is there
  scale_to_rgba(*wide, 2, 1, out);
  // Values 0 10 20 / 60 70 80 average 40; 30 40 50 / 90 100 110 average 70.
  EXPECT_EQ(out, (std::vector<std::uint8_t>{7, 40, 40, 40, 255, 70, 70, 70, 255}));

  // 4 × 1 into 3 × 1: bilinear between the nearest pixels, 0 10 20 30.
  FrameRef row = grey_ramp(4, 1);
  out.clear();
  scale_to_rgba(*row, 3, 1, out);
  // Centres at 1/6, 3/2 and 17/6 source pixels: 1.67, 15, 28.33, rounded.
  EXPECT_EQ(out, (std::vector<std::uint8_t>{2, 2, 2, 255, 15, 15, 15, 255, 28, 28, 28, 255}));

  // At scale 1 the picture is copied.
  out.clear();
  scale_to_rgba(*row, 4, 1, out);
  EXPECT_EQ(out,
            (std::vector<std::uint8_t>{0, 0, 0, 255, 10, 10, 10, 255, 20, 20, 20, 255, 30, 30, 30, 255}));
}

}  // namespace
}  // namespace wq
