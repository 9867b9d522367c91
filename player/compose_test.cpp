/*
 * Pins the drawing geometry and the overlay's premultiplication to numbers worked out by hand. The
 * cases favour exact halves, zero sizes and values beyond 32 bits, where another rounding or a
 * missing clamp would show. The 1000 × 563 picture at (0, 219) that the fitting test expects is
 * fed on to the clip-space test, so the two follow one frame from window to GPU.
 */
#include "player/compose.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace wq {

static std::ostream& operator<<(std::ostream& out, const Place& place) {
  return out << "(" << place.x << ", " << place.y << ", " << place.width << " x " << place.height << ")";
}

namespace {

// Compares exactly, which works because the expected places are whole numbers or fractions that
// binary holds exactly.
bool same(const Place& a, const Place& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

TEST(FitPicture, TheLargestRectangleOfTheFramesShapeCentred) {
  struct Case {
    double window_width, window_height, frame_width, frame_height;
    Place expected;
  };
  // In the tall case the height decides: 1080 × 500 / 1920 = 281.25 gives a width of 281, and the
  // margin (1000 − 281) / 2 = 359.5 rounds to 360.
  const std::vector<Case> cases{
      {1000, 1000, 1920, 1080, {0, 219, 1000, 563}},  // 562.5 rounds away from zero
      {640, 360, 1920, 1080, {0, 0, 640, 360}},
      {1280, 720, 1280, 720, {0, 0, 1280, 720}},
      {1000, 500, 1080, 1920, {360, 0, 281, 500}},  // a tall frame: bars at the sides
      {1, 1, 1920, 1080, {0, 0, 1, 1}},
      {300, 0, 10, 0, {0, 0, 300, 0}},  // 0 / 0 down: the width alone decides
  };
  for (const Case& c : cases) {
    const Place place = fit_picture(c.window_width, c.window_height, c.frame_width, c.frame_height);
    EXPECT_TRUE(same(place, c.expected)) << c.frame_width << "x" << c.frame_height << " in " << c.window_width
                                         << "x" << c.window_height << ": " << place;
  }
}

TEST(ScreenPlaces, WindowAndOverlayScaleToDevicePixels) {
  // 144 DPI: 1.5 device pixels per CSS pixel.
  const WindowBox box = window_box({10, 20, 640, 360}, 1.5);
  EXPECT_EQ(box.x, 15);
  EXPECT_EQ(box.y, 30);
  EXPECT_EQ(box.width, 960);
  EXPECT_EQ(box.height, 540);
  // A width of 0.2 rounds to 0 and is raised to 1.
  const WindowBox thin = window_box({0.4, -0.5, 0.2, 0.2}, 1);
  EXPECT_EQ(thin.x, 0);
  EXPECT_EQ(thin.y, -1);  // halves round away from zero
  EXPECT_EQ(thin.width, 1);
  EXPECT_EQ(thin.height, 1);
  EXPECT_TRUE(same(overlay_place({10, 20, 100, 50}, 1.5), {15, 30, 150, 75}));
  EXPECT_TRUE(same(overlay_place({10.25, 20, 100, 50}, 2), {20.5, 40, 200, 100}));  // not rounded

  EXPECT_EQ(saturate_int32(1e12), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(saturate_int32(-1e12), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(saturate_int32(std::nan("")), 0);
  // Rounding halves to even would give 2 here.
  EXPECT_EQ(saturate_int32(2.5), 3);
}

TEST(ClipCorners, BottomLeftThenTopRightInClipSpace) {
  EXPECT_EQ(clip_corners({0, 0, 640, 360}, 640, 360), (std::array<float, 4>{-1, -1, 1, 1}));
  // The 1000 × 563 picture at (0, 219) of a 1000 × 1000 window.
  const auto corners = clip_corners({0, 219, 1000, 563}, 1000, 1000);
  EXPECT_FLOAT_EQ(corners[0], -1);
  // The bottom edge lies at 219 + 563 = 782 of 1000: −(0.782 × 2 − 1) = −0.564.
  EXPECT_FLOAT_EQ(corners[1], -0.564f);
  EXPECT_FLOAT_EQ(corners[2], 1);
  EXPECT_FLOAT_EQ(corners[3], 0.562f);
}

TEST(OverlayPicture, PremultipliedOnceWithRisingIds) {
  // Four alphas: about half, none, full and the smallest. The last pixel shows the rounding: (255
  // × 1 + 127) / 255 = 1.
  const std::vector<std::uint8_t> rgba{200, 100, 50, 128, 200, 100, 50,  0,
                                       200, 100, 50, 255, 255, 255, 255, 1};
  OverlayRef first = make_overlay(rgba, {1, 2, 3, 4}, 2, 2);
  EXPECT_EQ(first->pixels,
            (std::vector<std::uint8_t>{100, 50, 25, 128, 0, 0, 0, 0, 200, 100, 50, 255, 1, 1, 1, 1}));
  EXPECT_EQ(first->width, 2u);
  EXPECT_EQ(first->rect.height, 4);
  OverlayRef second = make_overlay({}, {}, 0, 0);
  // Only the order is checked, since the counter is shared by the whole process and other tests
  // may have moved it.
  EXPECT_GT(second->id, first->id);
}

}  // namespace
}  // namespace wq
