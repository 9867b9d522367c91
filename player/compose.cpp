/*
 * Works out the geometry and the overlay pixels that the drawing backends share. `make_overlay`
 * turns straight RGBA into an immutable, numbered picture. The other functions are pure
 * arithmetic: page rectangles are scaled to device pixels, frames are fitted into the window, and
 * the resulting places become clip-space corners. Rounding happens once, in `fit_picture` or
 * `saturate_int32`; `overlay_place` and `clip_corners` keep fractions.
 */
#include "player/compose.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

namespace wq {

namespace {

std::atomic<std::uint64_t> next_overlay_id{0};

double round_half_away(double value) {
  return std::round(value);
}

}  // namespace

OverlayRef make_overlay(std::span<const std::uint8_t> rgba, Rect rect, std::uint32_t width,
                        std::uint32_t height) {
  auto overlay = std::make_shared<OverlayPicture>();
  overlay->pixels.assign(rgba.begin(), rgba.end());
  // Steps over whole pixels only; with empty input the loop doesn't run.
  for (std::size_t at = 0; at + 3 < overlay->pixels.size(); at += 4) {
    const unsigned alpha = overlay->pixels[at + 3];
    for (std::size_t channel = 0; channel < 3; ++channel) {
      std::uint8_t& colour = overlay->pixels[at + channel];
      // The integer division rounds down after adding 127: 200 at alpha 128 is 25727 / 255 = 100.
      // Alpha 255 leaves a colour as it is, and no result exceeds its alpha.
      colour = static_cast<std::uint8_t>((colour * alpha + 127) / 255);
    }
  }
  overlay->rect = rect;
  overlay->width = width;
  overlay->height = height;
  overlay->id = next_overlay_id.fetch_add(1);
  return overlay;
}

Place fit_picture(double window_width, double window_height, double frame_width, double frame_height) {
  const double across = window_width / frame_width;
  const double down = window_height / frame_height;
  // Both heights 0 make `down` 0 / 0, not a number; the width then decides alone.
  const double scale = std::isnan(down) ? across : std::min(across, down);
  Place place;
  place.width = round_half_away(frame_width * scale);
  place.height = round_half_away(frame_height * scale);
  // Centres the size already rounded: a height of 563 in 1000 leaves 437, and half of it, 218.5,
  // becomes 219.
  place.x = round_half_away((window_width - place.width) * 0.5);
  place.y = round_half_away((window_height - place.height) * 0.5);
  return place;
}

Place overlay_place(const Rect& rect, double scale) {
  return {rect.x * scale, rect.y * scale, rect.width * scale, rect.height * scale};
}

std::int32_t saturate_int32(double value) {
  // Must come first: comparisons with NaN are false, so it would reach the cast below, which is
  // undefined for values an int32 can't hold.
  if (std::isnan(value)) return 0;
  const double rounded = round_half_away(value);
  if (rounded >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  if (rounded <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(rounded);
}

WindowBox window_box(const Rect& rect, double scale) {
  return {
      .x = saturate_int32(rect.x * scale),
      .y = saturate_int32(rect.y * scale),
      .width = std::max(saturate_int32(rect.width * scale), 1),
      .height = std::max(saturate_int32(rect.height * scale), 1),
  };
}

std::array<float, 4> clip_corners(const Place& place, double target_width, double target_height) {
  const double x0 = place.x / target_width * 2 - 1;
  // Pixels count downwards and clip space upwards, hence the minus signs; y0 comes from the bottom
  // edge. The target's sides must not be 0.
  const double y0 = -((place.height + place.y) / target_height * 2 - 1);
  const double x1 = (place.width + place.x) / target_width * 2 - 1;
  const double y1 = -(place.y / target_height * 2 - 1);
  return {static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1), static_cast<float>(y1)};
}

}  // namespace wq
