/*
 * Draws a screen picture with cairo into an X window, by way of a pixmap of the window's size. A
 * draw first fits the window surface and the back buffer to the size asked for, then composes
 * black, frame and overlay in the back buffer and copies the result over in one step. Frame and
 * overlay each keep an uploaded surface and the id it was made from, so a repeated id costs just
 * the scaled painting. Window and connection are borrowed, while the pixmap and the surfaces
 * belong to the presenter.
 */
#include "player/present_cairo.h"

#include <cairo-xlib.h>
#include <cairo.h>

#include <optional>
#include <vector>

#include "player/colour.h"

namespace wq {

namespace {

struct SurfaceDeleter {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

struct ContextDeleter {
  void operator()(cairo_t* context) const { cairo_destroy(context); }
};
using Context = std::unique_ptr<cairo_t, ContextDeleter>;

// Paints `source` (of width × height) stretched over `place` of `target`,
// with a bilinear filter and the edge pixels held, so the picture's border
// doesn't fade into what lies under it.
void paint_stretched(cairo_t* target, cairo_surface_t* source, double width, double height,
                     const Place& place) {
  // A scale of zero can't be inverted: cairo would put the context into a lasting error state, and
  // later painting in the same draw would be lost.
  if (place.width <= 0 || place.height <= 0 || width <= 0 || height <= 0) return;
  cairo_save(target);
  cairo_rectangle(target, place.x, place.y, place.width, place.height);
  // The held edge pixels reach out without limit, so without this clip the paint would cover the
  // whole target.
  cairo_clip(target);
  // The move comes before the scaling so that it counts in target pixels: a source 1920 wide on a
  // place at x 100, 960 wide, gets the scale 0.5 and ends at 100 + 960 = 1060.
  cairo_translate(target, place.x, place.y);
  cairo_scale(target, place.width / width, place.height / height);
  cairo_set_source_surface(target, source, 0, 0);
  // Filter and extend belong to the pattern that setting the source has just made, so they can't
  // be set earlier.
  cairo_pattern_t* pattern = cairo_get_source(target);
  cairo_pattern_set_filter(pattern, CAIRO_FILTER_BILINEAR);
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
  cairo_paint(target);
  cairo_restore(target);
}

// Copies client-side pixels into a server-side surface of the same size.
void upload(cairo_surface_t* target, cairo_surface_t* pixels) {
  Context context(cairo_create(target));
  // Replaces colour and alpha instead of blending with what the target held.
  cairo_set_operator(context.get(), CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(context.get(), pixels, 0, 0);
  cairo_paint(context.get());
}

class CairoPresenter final : public Presenter {
 public:
  CairoPresenter(Display* display, Window window, Visual* visual, int depth)
      : display_(display), window_(window), visual_(visual), depth_(depth) {}

  ~CairoPresenter() override {
    // The back surface has to go before the pixmap it draws on. The flush at the end sends the
    // request to free that pixmap, which Xlib may still hold in its buffer.
    back_.reset();
    window_surface_.reset();
    frame_surface_.reset();
    overlay_surface_.reset();
    if (back_pixmap_) XFreePixmap(display_, back_pixmap_);
    XFlush(display_);
  }

  const char* name() const override { return "software"; }

  void draw(const ScreenPicture& picture) override {
    if (!ensure_buffers(picture.width, picture.height)) return;
    Context context(cairo_create(back_.get()));
    cairo_set_source_rgb(context.get(), 0, 0, 0);
    cairo_paint(context.get());
    if (picture.frame) draw_frame(context.get(), *picture.frame, picture.width, picture.height);
    if (picture.overlay) draw_overlay(context.get(), *picture.overlay, picture.scale);
    // The drawing has to reach the pixmap before the window copies from it, so the context ends
    // and the surface is flushed first.
    context.reset();
    cairo_surface_flush(back_.get());

    Context window(cairo_create(window_surface_.get()));
    cairo_set_operator(window.get(), CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(window.get(), back_.get(), 0, 0);
    cairo_paint(window.get());
    window.reset();
    cairo_surface_flush(window_surface_.get());
    XFlush(display_);
  }

 private:
  // The back buffer and the window's surface at the window's size.
  bool ensure_buffers(std::uint32_t width, std::uint32_t height) {
    if (!window_surface_) {
      window_surface_.reset(cairo_xlib_surface_create(display_, window_, visual_, static_cast<int>(width),
                                                      static_cast<int>(height)));
      if (cairo_surface_status(window_surface_.get()) != CAIRO_STATUS_SUCCESS) {
        window_surface_.reset();
        return false;
      }
    } else if (width != back_width_ || height != back_height_) {
      // Cairo doesn't follow a window's size by itself, so the kept surface has to be told.
      cairo_xlib_surface_set_size(window_surface_.get(), static_cast<int>(width), static_cast<int>(height));
    }
    // After a failure `back_` is empty although the size was recorded, so the next draw tries
    // again even at the same size.
    if (back_ && width == back_width_ && height == back_height_) return true;
    back_.reset();
    if (back_pixmap_) XFreePixmap(display_, back_pixmap_);
    back_pixmap_ = XCreatePixmap(display_, window_, width, height, static_cast<unsigned>(depth_));
    back_.reset(cairo_xlib_surface_create(display_, back_pixmap_, visual_, static_cast<int>(width),
                                          static_cast<int>(height)));
    back_width_ = width;
    back_height_ = height;
    if (cairo_surface_status(back_.get()) != CAIRO_STATUS_SUCCESS) {
      back_.reset();
      return false;
    }
    return true;
  }

  void draw_frame(cairo_t* context, const Frame& frame, std::uint32_t width, std::uint32_t height) {
    // An empty `rgb_of_` differs from any id, so the first frame is converted as well.
    if (rgb_of_ != frame.id) {
      yuv420p_to_rgb(frame, RgbLayout::bgrx, picture_rgb_);
      if (!frame_surface_ || frame.width != frame_width_ || frame.height != frame_height_) {
        frame_surface_.reset(cairo_surface_create_similar(
            back_.get(), CAIRO_CONTENT_COLOR, static_cast<int>(frame.width), static_cast<int>(frame.height)));
        frame_width_ = frame.width;
        frame_height_ = frame.height;
      }
      // Borrows the bytes of `picture_rgb_` at 4 per pixel, so a row 1920 wide takes 7680. It ends
      // with this block, before the vector can be written again.
      Surface pixels(cairo_image_surface_create_for_data(
          picture_rgb_.data(), CAIRO_FORMAT_RGB24, static_cast<int>(frame.width),
          static_cast<int>(frame.height), static_cast<int>(frame.width * 4)));
      upload(frame_surface_.get(), pixels.get());
      rgb_of_ = frame.id;
    }
    paint_stretched(context, frame_surface_.get(), frame.width, frame.height,
                    fit_picture(width, height, frame.width, frame.height));
  }

  void draw_overlay(cairo_t* context, const OverlayPicture& overlay, double scale) {
    if (overlay.width == 0 || overlay.height == 0) return;
    if (bgra_of_ != overlay.id) {
      // Cairo's ARGB32 is B, G, R, A in memory here, premultiplied as the overlay is.
      overlay_bgra_.assign(overlay.pixels.begin(), overlay.pixels.end());
      // Swaps the first and third byte of a pixel: 10, 20, 30, 40 becomes 30, 20, 10, 40.
      for (std::size_t at = 0; at + 3 < overlay_bgra_.size(); at += 4)
        std::swap(overlay_bgra_[at], overlay_bgra_[at + 2]);
      overlay_surface_.reset(cairo_surface_create_similar(back_.get(), CAIRO_CONTENT_COLOR_ALPHA,
                                                          static_cast<int>(overlay.width),
                                                          static_cast<int>(overlay.height)));
      Surface pixels(cairo_image_surface_create_for_data(
          overlay_bgra_.data(), CAIRO_FORMAT_ARGB32, static_cast<int>(overlay.width),
          static_cast<int>(overlay.height), static_cast<int>(overlay.width * 4)));
      upload(overlay_surface_.get(), pixels.get());
      bgra_of_ = overlay.id;
    }
    // The context still has cairo's default operator, which lays the premultiplied pixels over the
    // frame by their alpha.
    paint_stretched(context, overlay_surface_.get(), overlay.width, overlay.height,
                    overlay_place(overlay.rect, scale));
  }

  Display* display_;
  Window window_;
  Visual* visual_;
  int depth_;

  Surface window_surface_;
  // Owned here and freed by hand, since destroying a cairo surface leaves its pixmap alive.
  Pixmap back_pixmap_ = 0;
  Surface back_;
  std::uint32_t back_width_ = 0, back_height_ = 0;

  std::optional<std::uint64_t> rgb_of_;
  std::vector<std::uint8_t> picture_rgb_;
  Surface frame_surface_;
  std::uint32_t frame_width_ = 0, frame_height_ = 0;

  std::optional<std::uint64_t> bgra_of_;
  std::vector<std::uint8_t> overlay_bgra_;
  Surface overlay_surface_;
};

}  // namespace

std::unique_ptr<Presenter> make_cairo_presenter(Display* display, Window window, Visual* visual, int depth) {
  return std::make_unique<CairoPresenter>(display, window, visual, depth);
}

}  // namespace wq
