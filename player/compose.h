#pragma once
// What the screen's picture is made of, shared by both drawing backends:
// the overlay picture the page sends, where the frame lies in the window
// (`fit_picture`), where the overlay lies, and those places in the GPU's
// clip space.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace wq {

// A rectangle of the page in CSS pixels.
struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// The page's picture over the video, premultiplied: width × height pixels of
// R, G, B, A with the colours multiplied by alpha, rows top to bottom.
// Shared by reference count, so drawing goes on with one while a new one
// replaces it; `id` tells a picture from every other one made in the process.
struct OverlayPicture {
  std::vector<std::uint8_t> pixels;
  Rect rect;  // its place on the screen, CSS pixels from the screen's top-left
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint64_t id = 0;
};
using OverlayRef = std::shared_ptr<const OverlayPicture>;

// Copies straight RGBA pixels into a new overlay picture, premultiplied:
// each colour becomes (c × a + 127) / 255; the id is the next of the
// process-wide counter. `rgba` must hold width × height × 4 bytes.
OverlayRef make_overlay(std::span<const std::uint8_t> rgba, Rect rect, std::uint32_t width,
                        std::uint32_t height);

// A place in the window in device pixels. Its values are whole numbers.
struct Place {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// Where a frame of w × h lies in a window of W × H: the largest rectangle of
// the frame's shape that fits, centred, every value rounded half away from
// zero.
Place fit_picture(double window_width, double window_height, double frame_width, double frame_height);

// The overlay's rectangle in device pixels (`scale` device pixels per CSS
// pixel), not rounded.
Place overlay_place(const Rect& rect, double scale);

// The screen window's rectangle for a page rectangle: left and top rounded,
// width and height rounded and at least 1, each clamped to 32 bits.
struct WindowBox {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 1;
  std::int32_t height = 1;
};
WindowBox window_box(const Rect& rect, double scale);

// A value as a 32-bit signed integer: rounded half away from zero,
// saturated, not a number giving 0.
std::int32_t saturate_int32(double value);

// A place in a W × H target as clip-space corners (x0, y0, x1, y1): (x0, y0)
// gets the texture's bottom-left texel, (x1, y1) its top-right one, so a
// texture uploaded top row first shows upright.
std::array<float, 4> clip_corners(const Place& place, double target_width, double target_height);

}  // namespace wq
