/*
 * Checks the conversion from YUV to RGB along two paths: the fixed-point one behind
 * `yuv420p_to_rgb` and the float rows meant for the shader. Known coefficients and colours pin the
 * first, then a sweep over the sample range holds the two within one step of each other.
 * `convert_one` takes a sample through the fixed-point path, `through_rows` through the rows. The
 * later tests use the RGB layout as their reference, for the place of the chroma samples and for
 * the BGRX layout, and the last one covers frames that must give no pixels.
 */
#include "player/colour.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "player/testing/yuv_frames.h"

namespace wq {
namespace {

using testing::flat_frame;
using testing::make_yuv_frame;
using testing::YuvSample;

// The channels are ints, not bytes, so that a stream prints them as numbers instead of characters.
struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};

// GoogleTest finds this through argument-dependent lookup and prints both colours with it when a
// comparison fails.
std::ostream& operator<<(std::ostream& out, const Rgb& rgb) {
  return out << "(" << rgb.r << ", " << rgb.g << ", " << rgb.b << ")";
}

// A flat 2 × 2 frame has one chroma sample and four equal pixels, so the first 3 of its 12 bytes
// stand for the whole picture.
Rgb convert_one(YuvSample sample, std::uint8_t matrix, bool full_range) {
  std::vector<std::uint8_t> out;
  yuv420p_to_rgb(*flat_frame(2, 2, sample, matrix, full_range), RgbLayout::rgb, out);
  return {out[0], out[1], out[2]};
}

// The normalised rows applied as the shader applies them, then written as
// bytes.
Rgb through_rows(YuvSample sample, std::uint8_t matrix, bool full_range) {
  const YuvColourMatrix::Rows rows = colour_matrix(matrix, full_range).rows();
  const double yuv[4] = {sample.y / 255.0, sample.cb / 255.0, sample.cr / 255.0, 1.0};
  auto apply = [&](const YuvColourMatrix::Row& row) {
    double sum = 0;
    for (int i = 0; i < 4; ++i) sum += row[i] * yuv[i];
    // Clamped before the scaling, so the rounded result stays within 0..255.
    return static_cast<int>(std::lround(std::clamp(sum, 0.0, 1.0) * 255));
  };
  return {apply(rows.r), apply(rows.g), apply(rows.b)};
}

TEST(YuvColourMatrix, FixedPointCoefficientsOfTwoStandards) {
  const YuvColourMatrix::Fixed bt601 = colour_matrix(MATRIX_BT601, false).fixed();
  EXPECT_EQ(bt601.luma, 76309);
  EXPECT_EQ(bt601.cr_r, 104597);
  EXPECT_EQ(bt601.cb_g, -25675);
  EXPECT_EQ(bt601.cr_g, -53279);
  EXPECT_EQ(bt601.cb_b, 132201);
  // The offsets belong to samples divided by 255: off_r is −(16 × 76309 + 128 × 104597) / 255 =
  // −57292. They match coefficients not yet rounded; the rounded ones above would make off_g
  // 34844.
  EXPECT_EQ(bt601.off_r, -57292);
  EXPECT_EQ(bt601.off_g, 34843);
  EXPECT_EQ(bt601.off_b, -71148);

  const YuvColourMatrix::Fixed bt709 = colour_matrix(MATRIX_BT709, true).fixed();
  EXPECT_EQ(bt709.luma, 65536);
  EXPECT_EQ(bt709.cr_r, 103206);
  EXPECT_EQ(bt709.cb_g, -12276);
  EXPECT_EQ(bt709.cr_g, -30679);
  EXPECT_EQ(bt709.cb_b, 121609);
  // Black is Y = 0 in the full range, so only the chroma midpoint is left in the offset: −128 ×
  // 103206 / 255 = −51805.
  EXPECT_EQ(bt709.off_r, -51805);
  EXPECT_EQ(bt709.off_g, 21562);
  EXPECT_EQ(bt709.off_b, -61043);
}

TEST(ColourConversion, BlackWhiteAndClampedColours) {
  struct Case {
    YuvSample sample;
    std::uint8_t matrix;
    bool full_range;
    Rgb expected;
  };
  // Limited white is Y = 235: (235 − 16) × 76309 / 65536 gives 255. With Cb and Cr at 128 the
  // chroma terms cancel, so the greys come out the same under each matrix.
  const std::vector<Case> cases{
      {{16, 128, 128}, MATRIX_BT601, false, {0, 0, 0}},
      {{235, 128, 128}, MATRIX_BT601, false, {255, 255, 255}},
      {{16, 128, 128}, MATRIX_BT709, false, {0, 0, 0}},
      {{235, 128, 128}, MATRIX_BT2020, false, {255, 255, 255}},
      {{0, 128, 128}, MATRIX_BT709, true, {0, 0, 0}},
      {{255, 128, 128}, MATRIX_BT709, true, {255, 255, 255}},
      // Out of gamut each channel clamps on its own: red would be 481 here
      // and −223 below, while the others are 1.164 (Y − 16) − 0.392 (Cb −
      // 128) − 0.813 (Cr − 128) and 1.164 (Y − 16) + 2.017 (Cb − 128).
      {{255, 0, 255}, MATRIX_BT601, false, {255, 225, 20}},
      {{0, 255, 0}, MATRIX_BT601, false, {0, 36, 238}},
      // A code we don't know converts as BT.601.
      {{100, 60, 200}, 7, false, convert_one({100, 60, 200}, MATRIX_BT601, false)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(convert_one(c.sample, c.matrix, c.full_range), c.expected)
        << int(c.sample.y) << "," << int(c.sample.cb) << "," << int(c.sample.cr) << " matrix "
        << int(c.matrix) << (c.full_range ? " full" : " limited");
}

TEST(ColourConversion, FixedPointAgreesWithTheShadersRowsEverywhere) {
  for (std::uint8_t matrix : {MATRIX_BT601, MATRIX_BT709, MATRIX_BT2020}) {
    for (bool full_range : {false, true}) {
      int worst = 0;
      // 17 and 15 both divide 255, so the sweep includes 0 and 255 of each sample: 16 × 18 × 18 =
      // 5184 colours for each matrix and range.
      for (int y = 0; y < 256; y += 17)
        for (int cb = 0; cb < 256; cb += 15)
          for (int cr = 0; cr < 256; cr += 15) {
            const YuvSample sample{static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(cb),
                                   static_cast<std::uint8_t>(cr)};
            const Rgb fixed = convert_one(sample, matrix, full_range);
            const Rgb rows = through_rows(sample, matrix, full_range);
            worst = std::max(
                {worst, std::abs(fixed.r - rows.r), std::abs(fixed.g - rows.g), std::abs(fixed.b - rows.b)});
          }
      // One step is allowed because the integer coefficients are rounded, which can tip a value
      // near a half to the neighbouring byte. Checking the worst difference alone gives one
      // message per matrix and range instead of thousands.
      EXPECT_LE(worst, 1) << "matrix " << int(matrix) << (full_range ? " full" : " limited");
    }
  }
}

TEST(ColourConversion, OddSizesUseTheChromaSampleAboveLeft) {
  // Chroma sample (x, y) carries Cb = 40 + 30x and Cr = 60 + 50y; luma is flat.
  auto frame = make_yuv_frame(5, 3, [](std::uint32_t x, std::uint32_t y) {
    // A 5 × 3 frame has 3 × 2 chroma samples, so Cb reaches 100 and Cr 110 and neither cast wraps.
    return YuvSample{128, static_cast<std::uint8_t>(40 + 30 * x), static_cast<std::uint8_t>(60 + 50 * y)};
  });
  std::vector<std::uint8_t> rgb;
  yuv420p_to_rgb(*frame, RgbLayout::rgb, rgb);
  // Fatal on purpose: `pixel` indexes into these 45 bytes without a check of its own.
  ASSERT_EQ(rgb.size(), 5u * 3 * 3);
  auto pixel = [&](int x, int y) {
    const std::uint8_t* p = &rgb[(y * 5 + x) * 3];
    return Rgb{p[0], p[1], p[2]};
  };
  // Repeats the formula of the frame above, so the two must change together. It also names BT.601
  // in the limited range, which the frame leaves to the helper's defaults.
  auto sample_at = [](int cx, int cy) {
    return convert_one(
        {128, static_cast<std::uint8_t>(40 + 30 * cx), static_cast<std::uint8_t>(60 + 50 * cy)}, MATRIX_BT601,
        false);
  };
  // The sample of a pixel is (x / 2, y / 2) rounded down: pixels (0, 0) and (1, 1) share sample
  // (0, 0), and pixel (3, 0) takes sample (1, 0).
  EXPECT_EQ(pixel(0, 0), sample_at(0, 0));
  EXPECT_EQ(pixel(1, 1), sample_at(0, 0));
  EXPECT_EQ(pixel(3, 0), sample_at(1, 0));
  EXPECT_EQ(pixel(4, 0), sample_at(2, 0));  // the last column has a sample of its own
  EXPECT_EQ(pixel(4, 2), sample_at(2, 1));  // and so has the last row
}

TEST(ColourConversion, BgrxHoldsTheSameColoursWithZeroInEveryFourthByte) {
  // Wide enough for the eight-pixel path, odd for the pixels after it, and
  // samples all over 0..255 (clamped colours included).
  for (bool full_range : {false, true}) {
    auto frame = make_yuv_frame(
        37, 5,
        [](std::uint32_t x, std::uint32_t y) {
          // Unsigned arithmetic wraps by definition, so the pattern is the same on each run. The
          // three samples come from separate bits of the mix, starting at bits 3, 11 and 19.
          const std::uint32_t mixed = (x * 2654435761u) ^ (y * 40503u);
          return YuvSample{static_cast<std::uint8_t>(mixed >> 3), static_cast<std::uint8_t>(mixed >> 11),
                           static_cast<std::uint8_t>(mixed >> 19)};
        },
        MATRIX_BT709, full_range);
    std::vector<std::uint8_t> rgb, bgrx(3, 0xEE);  // what was there before is overwritten
    yuv420p_to_rgb(*frame, RgbLayout::rgb, rgb);
    yuv420p_to_rgb(*frame, RgbLayout::bgrx, bgrx);
    // 37 is 4 × 8 + 5, so a row has both full groups of eight and pixels left over. The 3 bytes
    // set above must have grown to 740.
    ASSERT_EQ(bgrx.size(), 37u * 5 * 4);
    for (std::size_t i = 0; i < 37 * 5; ++i) {
      EXPECT_EQ(bgrx[i * 4], rgb[i * 3 + 2]) << i;
      EXPECT_EQ(bgrx[i * 4 + 1], rgb[i * 3 + 1]) << i;
      EXPECT_EQ(bgrx[i * 4 + 2], rgb[i * 3]) << i;
      EXPECT_EQ(bgrx[i * 4 + 3], 0) << i;
    }
  }
}

TEST(ColourConversion, EmptyAndShortFramesGiveNothing) {
  // Filled beforehand, so an empty `out` shows that the call cleared it rather than left it alone.
  std::vector<std::uint8_t> out(12, 1);
  yuv420p_to_rgb(*flat_frame(0, 0, {16, 128, 128}), RgbLayout::bgrx, out);
  EXPECT_TRUE(out.empty());

  Frame short_frame;
  short_frame.width = 4;
  short_frame.height = 4;
  // A 4 × 4 frame needs 16 + 4 + 4 = 24 bytes. The buffer really has 23, so a conversion that went
  // by width and height alone would read past its end.
  short_frame.size = frame_byte_size(4, 4) - 1;
  short_frame.pixels = std::make_unique<std::uint8_t[]>(short_frame.size);
  out.assign(12, 1);
  yuv420p_to_rgb(short_frame, RgbLayout::rgb, out);
  EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace wq
