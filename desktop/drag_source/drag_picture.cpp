/*
 * Draws the fallback drag picture in memory with cairo and hands out its PNG bytes, which are
 * encoded on first use and kept for the life of the process.
 */
#include "desktop/drag_source/drag_picture.h"

#include <cairo.h>

#include <numbers>

namespace wq {
namespace {

std::string draw_picture() {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 64, 64);
  cairo_t* cr = cairo_create(surface);
  // Adds a shape to the path and leaves filling or stroking to the caller. The new sub-path keeps
  // a line from joining it to an earlier point; the arcs run clockwise from the top right, and
  // cairo links them with the straight sides.
  auto rounded = [&](double x, double y, double w, double h, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -std::numbers::pi / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, std::numbers::pi / 2);
    cairo_arc(cr, x + r, y + h - r, r, std::numbers::pi / 2, std::numbers::pi);
    cairo_arc(cr, x + r, y + r, r, std::numbers::pi, 3 * std::numbers::pi / 2);
    cairo_close_path(cr);
  };
  rounded(2, 2, 60, 60, 12);
  cairo_set_source_rgb(cr, 0.45, 0.33, 0.85);
  cairo_fill(cr);
  // The film frame, its perforations, and the play triangle.
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_set_line_width(cr, 3);
  rounded(12, 16, 40, 32, 4);
  cairo_stroke(cr);
  // The holes start at x = 16, 25, 34 and 43, the last ending at 48, inside the frame's 12 to 52.
  // They stay in the path until the triangle's fill paints them too.
  for (int i = 0; i < 4; ++i) {
    cairo_rectangle(cr, 16 + i * 9, 19, 5, 3);
    cairo_rectangle(cr, 16 + i * 9, 42, 5, 3);
  }
  cairo_move_to(cr, 28, 26);
  cairo_line_to(cr, 39, 32);
  cairo_line_to(cr, 28, 38);
  cairo_close_path(cr);
  cairo_fill(cr);
  cairo_destroy(cr);

  std::string png;
  // The PNG can arrive in several pieces, hence the append. A C callback can't capture, so the
  // string travels as the closure.
  cairo_surface_write_to_png_stream(
      surface,
      +[](void* closure, const unsigned char* data, unsigned int length) {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
      },
      &png);
  cairo_surface_destroy(surface);
  return png;
}

}  // namespace

const std::string& built_in_drag_picture() {
  static const std::string picture = draw_picture();
  return picture;
}

}  // namespace wq
