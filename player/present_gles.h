#pragma once
// The screen's GPU drawing backend: EGL on the X11 platform and OpenGL ES
// 3.0. The frame's three planes are uploaded into R8 textures once per frame
// id, a shader turns them into RGB with the frame's colour matrix while the
// sampler scales them, and the overlay is blended over with premultiplied
// alpha. The context is current only during a draw, inside the screen's lock.
//
// Setting up takes two steps, because the window must be made with the
// visual of the EGL configuration: `GlesStart::open` before the window
// exists, `make_gles_presenter` once it does.

#include <X11/Xlib.h>

#include <memory>
#include <string>

#include "core/base/error.h"
#include "player/presenter.h"

namespace wq {

class GlesStart {
 public:
  // EGL on the connection, a configuration for windows that OpenGL ES 3
  // renders to, and a context. Fails when the system offers no such thing.
  static Result<GlesStart> open(Display* display);
  GlesStart(GlesStart&& other) noexcept;
  GlesStart& operator=(GlesStart&&) = delete;
  ~GlesStart();

  // The X visual a window for this configuration must have.
  unsigned long visual_id() const { return visual_id_; }
  // The renderer's name (GL_RENDERER); empty when the driver can't make a
  // context current without a window, and such a driver counts as hardware.
  const std::string& renderer() const { return renderer_; }

 private:
  friend Result<std::unique_ptr<Presenter>> make_gles_presenter(GlesStart start, Window window);
  GlesStart() = default;
  void* display_ = nullptr;  // EGLDisplay
  void* config_ = nullptr;   // EGLConfig
  void* context_ = nullptr;  // EGLContext
  unsigned long visual_id_ = 0;
  std::string renderer_;
};

// Whether a renderer's name is one of Mesa's software rasterizers, which
// draw on the processor.
bool is_software_renderer(const std::string& renderer);

// The OpenGL ES renderer's name on the X display `display_name`, found on a
// connection of its own; empty when the display offers no context or none
// that can be current without a window.
std::string gles_renderer_on(const std::string& display_name);
// The same on a connection already open, which stays open.
std::string gles_renderer_of(Display* display);

// The presenter for `window`, made with `start`'s visual: its surface, the
// two shader programs and the sampler.
Result<std::unique_ptr<Presenter>> make_gles_presenter(GlesStart start, Window window);

}  // namespace wq
