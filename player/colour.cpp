/*
 * Turns planar YUV 4:2:0 frames into packed BGRX or RGB bytes. `colour_matrix` picks the luma
 * weights for the frame's matrix code, and `fixed` turns them into 16.16 integer coefficients,
 * while `rows` gives the same conversion as floats. For each pair of rows the chroma part is
 * worked out once, then every pixel adds its luma product, shifts and clamps. BGRX rows go through
 * AVX2 where the processor has it, and the scalar loop finishes the row with the same integers, so
 * both paths give equal pixels.
 */
#include "player/colour.h"

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace wq {

namespace {

// Maps samples on a 0 … 1 scale to full range: luma × `luma_scale` + `luma_offset`, and chroma,
// once centred, × `chroma_scale`.
struct RangeConstants {
  double luma_scale;
  double luma_offset;
  double chroma_scale;
};

// The neutral chroma sample, 128, on the 0 … 1 scale. It is folded into the channel offsets, so
// the pixel loops can use raw samples without centring them.
constexpr double CHROMA_CENTRE = 128.0 / 255.0;

RangeConstants range_constants(bool full_range) {
  if (full_range) return {1.0, 0.0, 1.0};
  // Limited range keeps luma in 16 … 235 and chroma in 16 … 240. Luma 16 gives 16/219 − 16/219 =
  // 0, and 235 gives 235/219 − 16/219 = 1.
  return {255.0 / 219.0, -16.0 / 219.0, 255.0 / 224.0};
}

// A coefficient in 16.16 fixed point: rounded as a 32-bit float, halves away
// from zero, saturated; not a number gives 0.
std::int32_t to_fixed(double value) {
  // For example 1.402 × 65536 = 91881.47, which becomes 91881.
  const float scaled = static_cast<float>(value) * 65536.0f;
  // Must come before the limits: every comparison with not a number is false, so it would reach
  // the cast, which is undefined for it.
  if (std::isnan(scaled)) return 0;
  const float rounded = std::round(scaled);
  // The largest 32-bit integer has no exact float, so the test is against 2^31, the first value
  // that doesn't fit. −2^31 does fit, hence the strict comparison on the other side.
  if (rounded >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
  if (rounded < -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(rounded);
}

static_assert(std::endian::native == std::endian::little, "BGRX pixels are stored as 0x00RRGGBB words");

inline std::uint32_t clamp_channel(std::int32_t value) {
  // The shift keeps the sign, so a negative sum stays negative and is clamped to 0 instead of
  // wrapping to a bright value.
  return static_cast<std::uint32_t>(std::clamp(value >> 16, 0, 255));
}

}  // namespace

YuvColourMatrix colour_matrix(std::uint8_t matrix, bool full_range) {
  switch (matrix) {
    case MATRIX_BT709:
      return {0.2126, 0.0722, full_range};
    case MATRIX_BT2020:
      return {0.2627, 0.0593, full_range};
    // Every other code, unknown ones included, falls back to the BT.601 weights.
    default:
      return {0.299, 0.114, full_range};
  }
}

// One row per output channel: the factors of Y, Cb and Cr, then an offset, for samples on the 0 …
// 1 scale.
YuvColourMatrix::Rows YuvColourMatrix::rows() const {
  const RangeConstants c = range_constants(full_range);
  // The three weights sum to 1, so green's follows from the other two. It is a divisor below and
  // must not be 0.
  const double kg = 1.0 - kr - kb;
  const double cr_r = c.chroma_scale * 2 * (1 - kr);
  const double cb_g = c.chroma_scale * (-2 * kb * (1 - kb) / kg);
  const double cr_g = c.chroma_scale * (-2 * kr * (1 - kr) / kg);
  const double cb_b = c.chroma_scale * 2 * (1 - kb);
  // Added where red and blue subtract, because both green coefficients are negative and taking off
  // their centre raises the offset.
  const double green_offset =
      c.luma_offset + c.chroma_scale * (2 * kr * (1 - kr) + 2 * kb * (1 - kb)) / kg * CHROMA_CENTRE;
  const float luma = full_range ? 1.0f : 1.1643835f;
  auto f = [](double value) { return static_cast<float>(value); };
  return {
      {luma, 0.0f, f(cr_r), f(c.luma_offset - cr_r * CHROMA_CENTRE)},
      {luma, f(cb_g), f(cr_g), f(green_offset)},
      {luma, f(cb_b), 0.0f, f(c.luma_offset - cb_b * CHROMA_CENTRE)},
  };
}

// The same equations as `rows`, as integers. The coefficients apply to raw 0 … 255 samples as they
// are; the offsets are still on the 0 … 1 scale, and `chroma_terms` multiplies them by 255.
YuvColourMatrix::Fixed YuvColourMatrix::fixed() const {
  const RangeConstants c = range_constants(full_range);
  const double kg = 1.0 - kr - kb;
  const double red_cr = 2 * (1 - kr);
  const double blue_cb = 2 * (1 - kb);
  const double green_cb = -kb * 2 * (1 - kb) / kg;
  const double green_cr = -kr * 2 * (1 - kr) / kg;
  // 76309 is 255/219 × 65536, rounded.
  return {
      .luma = full_range ? 65536 : 76309,
      .cr_r = to_fixed(c.chroma_scale * red_cr),
      .cb_g = to_fixed(c.chroma_scale * green_cb),
      .cr_g = to_fixed(c.chroma_scale * green_cr),
      .cb_b = to_fixed(c.chroma_scale * blue_cb),
      .off_r = to_fixed(c.luma_offset - red_cr * c.chroma_scale * CHROMA_CENTRE),
      .off_g = to_fixed(c.luma_offset - (green_cr + green_cb) * c.chroma_scale * CHROMA_CENTRE),
      .off_b = to_fixed(c.luma_offset - blue_cb * c.chroma_scale * CHROMA_CENTRE),
  };
}

namespace {

// The chroma terms of one row pair, one array per channel, a value per
// chroma sample: coefficient × sample + offset × 255 + 32768 (the 32768
// makes the final shift round to nearest).
struct ChromaTerms {
  std::vector<std::int32_t> red, green, blue;
};

// The arrays must already hold `count` values; nothing is resized here. With the weights
// `colour_matrix` gives, the sums stay far inside 32 bits: the largest chroma product is about 36
// million and the largest luma product about 19 million.
void chroma_terms(const YuvColourMatrix::Fixed& k, const std::uint8_t* cb_row, const std::uint8_t* cr_row,
                  std::size_t count, ChromaTerms& terms) {
  // Full-range BT.601 with Cr 128: 91881 × 128 − 46121 × 255 + 32768 = 32681. Luma 100 adds
  // 6553600, and 6586281 >> 16 is 100, so neutral chroma leaves grey unchanged.
  const std::int32_t red_base = k.off_r * 255 + 32768;
  const std::int32_t green_base = k.off_g * 255 + 32768;
  const std::int32_t blue_base = k.off_b * 255 + 32768;
  for (std::size_t j = 0; j < count; ++j) {
    const std::int32_t cb = cb_row[j];
    const std::int32_t cr = cr_row[j];
    terms.red[j] = k.cr_r * cr + red_base;
    terms.green[j] = k.cb_g * cb + k.cr_g * cr + green_base;
    terms.blue[j] = k.cb_b * cb + blue_base;
  }
}

// Pixels `from` to `width` of a BGRX row, one at a time.
void bgrx_pixels(const std::uint8_t* luma, const ChromaTerms& terms, std::int32_t luma_factor,
                 std::size_t from, std::size_t width, std::uint8_t* target) {
  for (std::size_t i = from; i < width; ++i) {
    const std::int32_t y = luma_factor * luma[i];
    // Two neighbouring pixels share a chroma sample. In a row of width 5 the last pixel, 4, uses
    // sample 2.
    const std::size_t j = i / 2;
    // Each channel is clamped to a byte before it is shifted, so none can spill into its
    // neighbour.
    const std::uint32_t pixel = clamp_channel(y + terms.red[j]) << 16 |
                                clamp_channel(y + terms.green[j]) << 8 | clamp_channel(y + terms.blue[j]);
    std::memcpy(target + i * 4, &pixel, 4);  // little-endian: B G R 0
  }
}

// One channel of eight pixels: the luma products plus the terms of their
// four chroma samples (each pixel takes sample i / 2), shifted and clamped.
__attribute__((target("avx2"), always_inline)) inline __m256i channel_avx2(__m256i luma,
                                                                           const std::int32_t* term) {
  const __m256i pairs = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3);
  const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(term));
  // The cast leaves the upper four lanes undefined; the indices pick only lanes 0 to 3, doubling
  // each one.
  const __m256i spread = _mm256_permutevar8x32_epi32(_mm256_castsi128_si256(four), pairs);
  const __m256i value = _mm256_srai_epi32(_mm256_add_epi32(luma, spread), 16);
  return _mm256_min_epi32(_mm256_max_epi32(value, _mm256_setzero_si256()), _mm256_set1_epi32(255));
}

// A BGRX row eight pixels at a time, with the same integers as
// `bgrx_pixels`; answers how many pixels it wrote.
__attribute__((target("avx2"))) std::size_t bgrx_pixels_avx2(const std::uint8_t* luma,
                                                             const ChromaTerms& terms,
                                                             std::int32_t luma_factor, std::size_t width,
                                                             std::uint8_t* target) {
  const __m256i factor = _mm256_set1_epi32(luma_factor);
  std::size_t i = 0;
  // Stops before a partial group, so neither loads nor stores pass the row's end: width 20 writes
  // 16 pixels and leaves 4 to `bgrx_pixels`. `i` stays a multiple of 8, so `i / 2` is the group's
  // first chroma sample.
  for (; i + 8 <= width; i += 8) {
    const __m256i y = _mm256_mullo_epi32(
        _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(luma + i))), factor);
    const __m256i red = channel_avx2(y, terms.red.data() + i / 2);
    const __m256i green = channel_avx2(y, terms.green.data() + i / 2);
    const __m256i blue = channel_avx2(y, terms.blue.data() + i / 2);
    const __m256i pixels =
        _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(red, 16), _mm256_slli_epi32(green, 8)), blue);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(target + i * 4), pixels);
  }
  return i;
}

}  // namespace

// Resizes `out` to tightly packed rows, reusing its storage where it can. A frame that isn't whole
// leaves it empty, which callers can tell from a picture by its size.
void yuv420p_to_rgb(const Frame& frame, RgbLayout layout, std::vector<std::uint8_t>& out) {
  const std::size_t width = frame.width;
  const std::size_t height = frame.height;
  if (!frame_is_whole(frame)) {
    out.clear();
    return;
  }
  const std::size_t pixel_bytes = layout == RgbLayout::bgrx ? 4 : 3;
  out.resize(width * height * pixel_bytes);
  if (width == 0 || height == 0) return;

  const YuvColourMatrix::Fixed k = colour_matrix(frame.matrix, frame.full_range).fixed();
  // Halves rounded up, so an odd last column or row has its own chroma sample: width 5 gives 3.
  const std::size_t chroma_width = width - width / 2;
  const std::size_t chroma_height = height - height / 2;
  // The planes lie one after another without row padding: luma, then Cb, then Cr.
  const std::uint8_t* luma = frame.pixels.get();
  const std::uint8_t* cb_plane = luma + width * height;
  const std::uint8_t* cr_plane = cb_plane + chroma_width * chroma_height;
  // Asked once per process. The AVX2 row function must not run without this check, as its
  // instructions would fault on a processor that lacks them.
  static const bool has_avx2 = __builtin_cpu_supports("avx2");

  // Kept per thread, so that frames don't allocate anew each time and concurrent conversions don't
  // share the arrays. The sizes are set on every call because the width may differ from the last
  // frame's.
  thread_local ChromaTerms terms;
  terms.red.resize(chroma_width);
  terms.green.resize(chroma_width);
  terms.blue.resize(chroma_width);
  for (std::size_t row = 0; row < height; ++row) {
    // Odd rows reuse the terms of the even row above, so the rows must be handled in order.
    if (row % 2 == 0)
      chroma_terms(k, cb_plane + (row / 2) * chroma_width, cr_plane + (row / 2) * chroma_width, chroma_width,
                   terms);
    const std::uint8_t* luma_row = luma + row * width;
    std::uint8_t* target = out.data() + row * width * pixel_bytes;
    if (layout == RgbLayout::bgrx) {
      // The count written is where the scalar loop takes over; 0 makes it do the whole row.
      const std::size_t done = has_avx2 ? bgrx_pixels_avx2(luma_row, terms, k.luma, width, target) : 0;
      bgrx_pixels(luma_row, terms, k.luma, done, width, target);
    } else {
      // The three-byte layout has only this scalar loop, with the same sums and the bytes in the
      // order R, G, B.
      for (std::size_t i = 0; i < width; ++i) {
        const std::int32_t y = k.luma * luma_row[i];
        const std::size_t j = i / 2;
        target[i * 3] = static_cast<std::uint8_t>(clamp_channel(y + terms.red[j]));
        target[i * 3 + 1] = static_cast<std::uint8_t>(clamp_channel(y + terms.green[j]));
        target[i * 3 + 2] = static_cast<std::uint8_t>(clamp_channel(y + terms.blue[j]));
      }
    }
  }
}

}  // namespace wq
