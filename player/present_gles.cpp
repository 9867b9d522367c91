/*
 * Draws a screen picture with OpenGL ES 3 through EGL into an X window. `GlesStart` opens EGL,
 * picks a configuration and makes the context; `make_gles_presenter` then takes these over, and
 * `set_up` builds the surface, programs and sampler before the first draw. A draw makes the
 * context current, uploads planes or overlay if their id is new, paints two quads at most, swaps
 * and releases the context again. The shaders do the colour conversion and scaling, so the frame's
 * planes go up as they are. A surface that EGL reports as bad is replaced between draws, while
 * context and textures live on.
 */
#include "player/present_gles.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>

#include <array>
#include <cstring>
#include <optional>
#include <utility>

#include "player/colour.h"

namespace wq {

namespace {

// The corners come from the vertex number alone, so no vertex buffer is needed. Vertex 2 gives
// corner (0, 1), so it lands at (x0, y1) with uv (0, 0): the row uploaded first is drawn at the
// top.
const char* const VERTEX_SHADER = R"(#version 300 es
// A quad of 4 vertices as a triangle strip, from (x0, y0), where the
// texture's bottom-left texel goes, to (x1, y1), its top-right one.
uniform vec4 corners;
out vec2 uv;
void main() {
  vec2 corner = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));
  uv = vec2(corner.x, 1.0 - corner.y);
  gl_Position = vec4(mix(corners.xy, corners.zw, corner), 0.0, 1.0);
}
)";

// The planes' samples (Y, Cb, Cr, 1) times the colour matrix's rows.
const char* const PICTURE_SHADER = R"(#version 300 es
precision highp float;
uniform sampler2D luma;
uniform sampler2D cb;
uniform sampler2D cr;
uniform vec4 r;
uniform vec4 g;
uniform vec4 b;
in vec2 uv;
out vec4 colour;
void main() {
  vec4 yuv = vec4(texture(luma, uv).r, texture(cb, uv).r, texture(cr, uv).r, 1.0);
  colour = vec4(clamp(vec3(dot(r, yuv), dot(g, yuv), dot(b, yuv)), 0.0, 1.0), 1.0);
}
)";

// The overlay's premultiplied texel, as it is; the blend lays it over.
const char* const OVER_SHADER = R"(#version 300 es
precision highp float;
uniform sampler2D over;
in vec2 uv;
out vec4 colour;
void main() {
  colour = texture(over, uv);
}
)";

// Reading the EGL error also resets it, and a later EGL call overwrites it, so this has to be
// called straight after the call that failed.
std::string egl_error(const char* what) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%04X", static_cast<unsigned>(eglGetError()));
  return std::string(what) + " failed (EGL error " + code + ")";
}

// On success the caller owns the shader. On failure the log is read before the shader is deleted,
// as it goes with it; a longer log is cut to 511 characters.
Result<GLuint> compile(GLenum kind, const char* source) {
  GLuint shader = glCreateShader(kind);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint compiled = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
  if (compiled) return shader;
  char log[512] = {};
  glGetShaderInfoLog(shader, sizeof log, nullptr, log);
  glDeleteShader(shader);
  return fail(std::string("a shader didn't compile: ") + log);
}

// Builds a program from the shared vertex shader and the given fragment shader. The caller owns
// the program; on failure nothing made here is left behind.
Result<GLuint> link_program(const char* fragment_source) {
  auto vertex = compile(GL_VERTEX_SHADER, VERTEX_SHADER);
  if (!vertex) return fail(vertex.error());
  auto fragment = compile(GL_FRAGMENT_SHADER, fragment_source);
  if (!fragment) {
    glDeleteShader(*vertex);
    return fail(fragment.error());
  }
  GLuint program = glCreateProgram();
  glAttachShader(program, *vertex);
  glAttachShader(program, *fragment);
  glLinkProgram(program);
  // An attached shader is just marked for deletion and lives until its program is deleted, so the
  // program is all that has to be kept.
  glDeleteShader(*vertex);
  glDeleteShader(*fragment);
  GLint linked = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  if (linked) return program;
  char log[512] = {};
  glGetProgramInfoLog(program, sizeof log, nullptr, log);
  glDeleteProgram(program);
  return fail(std::string("a shader program didn't link: ") + log);
}

// The storage has one level, and its size and format can't change afterwards, so a picture of
// another size needs a new texture. The texture stays bound to the active unit.
GLuint make_texture(GLenum format, std::uint32_t width, std::uint32_t height) {
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexStorage2D(GL_TEXTURE_2D, 1, format, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
  return texture;
}

// Overwrites the whole texture. Rows are read without padding, which relies on the unpack
// alignment that `set_up` leaves in the context.
void write_texture(GLuint texture, GLenum format, std::uint32_t width, std::uint32_t height,
                   const std::uint8_t* pixels) {
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), format,
                  GL_UNSIGNED_BYTE, pixels);
}

// The three plane textures of one frame size, and the frame they hold.
struct PlaneSet {
  // In the order Y, Cb, Cr, which is also the order of the texture units in `draw_frame`.
  std::array<GLuint, 3> textures{};
  std::uint32_t width = 0, height = 0;
  std::uint64_t uploaded = 0;
};

// The overlay's texture with its size, and the id of the overlay it holds.
struct OverlaySet {
  GLuint texture = 0;
  std::uint32_t width = 0, height = 0;
  std::uint64_t uploaded = 0;
};

// Owns the EGL display's initialisation, the context, the surface and the GL objects; the X window
// is borrowed. The context is current just during a call, so successive calls may come from
// different threads, but not at the same time.
class GlesPresenter final : public Presenter {
 public:
  GlesPresenter(EGLDisplay display, EGLConfig config, EGLContext context, Window window)
      : display_(display), config_(config), context_(context), window_(window) {}

  ~GlesPresenter() override {
    // GL objects can be deleted only while the context is current. If that fails, they go with the
    // context, which shares them with no other. Names still 0 after an unfinished `set_up` are
    // ignored by GL.
    if (surface_ != EGL_NO_SURFACE && eglMakeCurrent(display_, surface_, surface_, context_)) {
      if (planes_) glDeleteTextures(3, planes_->textures.data());
      if (overlay_) glDeleteTextures(1, &overlay_->texture);
      glDeleteProgram(picture_program_);
      glDeleteProgram(over_program_);
      glDeleteSamplers(1, &sampler_);
      glDeleteVertexArrays(1, &vertex_array_);
    }
    // A surface or context that is still current would outlive its destroy call, so both are
    // released first.
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (surface_ != EGL_NO_SURFACE) eglDestroySurface(display_, surface_);
    eglDestroyContext(display_, context_);
    eglTerminate(display_);
  }

  const char* name() const override { return "gpu"; }

  // Makes the surface, the programs and the sampler; the context is
  // released again before this answers.
  Result<void> set_up() {
    // The surface comes first because the context is made current on it. `make_surface` leaves the
    // context released, hence the next call.
    if (!make_surface()) return fail(egl_error("creating the window's surface"));
    if (!eglMakeCurrent(display_, surface_, surface_, context_))
      return fail(egl_error("making the context current"));
    // Needed on each way out from here: a context left current on this thread couldn't be made
    // current on another.
    auto release = [this] { eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT); };
    auto picture = link_program(PICTURE_SHADER);
    if (!picture) {
      release();
      return fail(picture.error());
    }
    // Stored at once, so that the destructor finds it if the second program fails.
    picture_program_ = *picture;
    auto over = link_program(OVER_SHADER);
    if (!over) {
      release();
      return fail(over.error());
    }
    over_program_ = *over;
    // Uniforms are set on the program in use and stay with it. A sampler uniform takes a unit's
    // number, not a texture's name; 0, 1 and 2 match the loop in `draw_frame`.
    glUseProgram(picture_program_);
    glUniform1i(glGetUniformLocation(picture_program_, "luma"), 0);
    glUniform1i(glGetUniformLocation(picture_program_, "cb"), 1);
    glUniform1i(glGetUniformLocation(picture_program_, "cr"), 2);
    picture_corners_ = glGetUniformLocation(picture_program_, "corners");
    rows_ = {glGetUniformLocation(picture_program_, "r"), glGetUniformLocation(picture_program_, "g"),
             glGetUniformLocation(picture_program_, "b")};
    glUseProgram(over_program_);
    glUniform1i(glGetUniformLocation(over_program_, "over"), 0);
    over_corners_ = glGetUniformLocation(over_program_, "corners");

    // A sampler bound to a unit overrides the texture's own settings, so `make_texture` sets none.
    // Clamping keeps the filter from mixing in texels of the opposite edge.
    glGenSamplers(1, &sampler_);
    glSamplerParameteri(sampler_, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glSamplerParameteri(sampler_, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glSamplerParameteri(sampler_, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(sampler_, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(sampler_, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    glSamplerParameterf(sampler_, GL_TEXTURE_MIN_LOD, 0);
    glSamplerParameterf(sampler_, GL_TEXTURE_MAX_LOD, 32);
    // Has no attributes, as the vertex shader makes its corners itself.
    glGenVertexArrays(1, &vertex_array_);
    // The default of 4 would misread rows whose width isn't a multiple of 4: a chroma plane 961
    // wide would be read in steps of 964 bytes and come out slanted.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // GL keeps an error until it is read, so one look here covers the calls before it.
    const bool made = glGetError() == GL_NO_ERROR;
    release();
    if (!made) return fail("the drawing objects couldn't be made");
    return {};
  }

  void draw(const ScreenPicture& picture) override {
    // The surface can be missing when an earlier attempt to remake it failed; each draw then tries
    // again and shows nothing until one succeeds.
    if (surface_ == EGL_NO_SURFACE && !make_surface()) return;
    if (!eglMakeCurrent(display_, surface_, surface_, context_)) {
      remake_surface_if_bad();
      return;
    }
    compose(picture);
    // The swap's error has to be read before the release below, which would overwrite it.
    if (!eglSwapBuffers(display_, surface_)) remake_surface_if_bad();
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }

 private:
  bool make_surface() {
    surface_ = eglCreateWindowSurface(display_, config_, static_cast<EGLNativeWindowType>(window_), nullptr);
    if (surface_ == EGL_NO_SURFACE) return false;
    // Presents wait for the display's refresh instead of tearing.
    if (eglMakeCurrent(display_, surface_, surface_, context_)) {
      eglSwapInterval(display_, 1);
      eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    return true;
  }

  // A surface the window no longer backs is made anew; this draw shows
  // nothing, the next one draws on the new surface.
  void remake_surface_if_bad() {
    // Read first, because the release on the next line sets the error anew.
    const EGLint error = eglGetError();
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    // Other errors don't point at the surface, so it is kept and the next draw uses it again.
    if (error != EGL_BAD_SURFACE && error != EGL_BAD_NATIVE_WINDOW && error != EGL_BAD_CURRENT_SURFACE)
      return;
    // The old surface has to go before a new one is made, since EGL allows a window one surface at
    // a time. If the new one can't be made, `surface_` stays empty and `draw` retries.
    eglDestroySurface(display_, surface_);
    surface_ = EGL_NO_SURFACE;
    make_surface();
  }

  void compose(const ScreenPicture& picture) {
    const double width = picture.width;
    const double height = picture.height;
    // Set for each draw, because the viewport doesn't follow the window when it is resized.
    glViewport(0, 0, static_cast<GLsizei>(picture.width), static_cast<GLsizei>(picture.height));
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // The frame goes first, as the overlay is blended with what is already there.
    glBindVertexArray(vertex_array_);
    if (picture.frame) draw_frame(*picture.frame, width, height);
    if (picture.overlay) draw_overlay(*picture.overlay, width, height, picture.scale);
  }

  void draw_frame(const Frame& frame, double width, double height) {
    if (frame.width == 0 || frame.height == 0) return;
    // Half the size rounded up, so an odd last column or row keeps its chroma: a width of 1921
    // gives 1921 - 960 = 961.
    const std::uint32_t chroma_width = frame.width - frame.width / 2;
    const std::uint32_t chroma_height = frame.height - frame.height / 2;
    if (!planes_ || planes_->uploaded != frame.id) {
      // A new frame of the same size reuses the textures; another size replaces all three.
      if (!planes_ || planes_->width != frame.width || planes_->height != frame.height) {
        if (planes_) glDeleteTextures(3, planes_->textures.data());
        planes_ = PlaneSet{.width = frame.width, .height = frame.height};
        planes_->textures = {make_texture(GL_R8, frame.width, frame.height),
                             make_texture(GL_R8, chroma_width, chroma_height),
                             make_texture(GL_R8, chroma_width, chroma_height)};
      }
      // The planes lie one after another without gaps. At 1920 × 1080, Cb starts at byte 2,073,600
      // and, with chroma planes of 960 × 540, Cr starts 518,400 bytes later at 2,592,000.
      const std::uint8_t* luma = frame.pixels.get();
      const std::uint8_t* cb = luma + std::size_t{frame.width} * frame.height;
      const std::uint8_t* cr = cb + std::size_t{chroma_width} * chroma_height;
      write_texture(planes_->textures[0], GL_RED, frame.width, frame.height, luma);
      write_texture(planes_->textures[1], GL_RED, chroma_width, chroma_height, cb);
      write_texture(planes_->textures[2], GL_RED, chroma_width, chroma_height, cr);
      planes_->uploaded = frame.id;
    }
    glUseProgram(picture_program_);
    // Worked out on each draw, since the window's size can change while the frame stays. The
    // vertex shader uses the corners as positions without further change.
    const auto corners = clip_corners(fit_picture(width, height, frame.width, frame.height), width, height);
    glUniform4fv(picture_corners_, 1, corners.data());
    // Matrix and range belong to the frame, so the rows are sent with each draw. The shader
    // multiplies a row's fourth number by 1, which makes it a constant offset.
    const YuvColourMatrix::Rows rows = colour_matrix(frame.matrix, frame.full_range).rows();
    glUniform4fv(rows_[0], 1, rows.r.data());
    glUniform4fv(rows_[1], 1, rows.g.data());
    glUniform4fv(rows_[2], 1, rows.b.data());
    // Bound on each draw, because uploads and the overlay change what the units hold.
    for (GLuint unit = 0; unit < 3; ++unit) {
      glActiveTexture(GL_TEXTURE0 + unit);
      glBindTexture(GL_TEXTURE_2D, planes_->textures[unit]);
      glBindSampler(unit, sampler_);
    }
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  }

  void draw_overlay(const OverlayPicture& overlay, double width, double height, double scale) {
    if (overlay.width == 0 || overlay.height == 0) return;
    if (!overlay_ || overlay_->uploaded != overlay.id) {
      // Textures are reused while the overlay's size stays the same, so an overlay that changes
      // often costs an upload but no new storage.
      if (!overlay_ || overlay_->width != overlay.width || overlay_->height != overlay.height) {
        if (overlay_) glDeleteTextures(1, &overlay_->texture);
        overlay_ = OverlaySet{.texture = make_texture(GL_RGBA8, overlay.width, overlay.height),
                              .width = overlay.width,
                              .height = overlay.height};
      }
      write_texture(overlay_->texture, GL_RGBA, overlay.width, overlay.height, overlay.pixels.data());
      overlay_->uploaded = overlay.id;
    }
    glUseProgram(over_program_);
    const auto corners = clip_corners(overlay_place(overlay.rect, scale), width, height);
    glUniform4fv(over_corners_, 1, corners.data());
    // After a frame was drawn, unit 2 is still the active one, while the overlay's shader reads
    // unit 0.
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, overlay_->texture);
    glBindSampler(0, sampler_);
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    // The colour already contains its alpha, so it is added in full and what lies below is scaled
    // by 1 - alpha. Half-transparent white is stored as 0.5 with alpha 0.5: over black it gives
    // 0.5, over white 0.5 + 0.5 = 1.
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glDisable(GL_BLEND);
  }

  EGLDisplay display_;
  // Kept after the start so that a lost surface can be made again with the configuration the
  // context was created for.
  EGLConfig config_;
  EGLContext context_;
  Window window_;
  EGLSurface surface_ = EGL_NO_SURFACE;

  GLuint picture_program_ = 0;
  GLuint over_program_ = 0;
  // GL ignores a uniform set at location -1.
  GLint picture_corners_ = -1;
  GLint over_corners_ = -1;
  std::array<GLint, 3> rows_{-1, -1, -1};
  GLuint sampler_ = 0;
  GLuint vertex_array_ = 0;
  std::optional<PlaneSet> planes_;
  std::optional<OverlaySet> overlay_;
};

}  // namespace

// Looks for the names anywhere in the string, with case counting. An empty string, as given when
// the renderer couldn't be found out, answers false.
bool is_software_renderer(const std::string& renderer) {
  for (const char* name : {"llvmpipe", "softpipe", "swrast"})
    if (renderer.find(name) != std::string::npos) return true;
  return false;
}

// Uses a connection of its own. By the time it is closed, `gles_renderer_of` has already ended its
// EGL start, which needs the connection open.
std::string gles_renderer_on(const std::string& display_name) {
  Display* display = XOpenDisplay(display_name.c_str());
  if (!display) return {};
  std::string renderer = gles_renderer_of(display);
  XCloseDisplay(display);
  return renderer;
}

// Empty both when EGL can't be started and when the renderer couldn't be read without a window.
// The temporary start is torn down before this returns.
std::string gles_renderer_of(Display* display) {
  auto start = GlesStart::open(display);
  return start ? start->renderer() : std::string();
}

Result<GlesStart> GlesStart::open(Display* display) {
  EGLDisplay egl = eglGetPlatformDisplay(EGL_PLATFORM_X11_KHR, display, nullptr);
  if (egl == EGL_NO_DISPLAY) return fail(egl_error("finding EGL for the X display"));
  if (!eglInitialize(egl, nullptr, nullptr)) return fail(egl_error("starting EGL"));
  // From here on `start` holds the initialised display, so each early return below ends EGL
  // through its destructor.
  GlesStart start;
  start.display_ = egl;
  if (!eglBindAPI(EGL_OPENGL_ES_API)) return fail(egl_error("choosing OpenGL ES"));
  const EGLint wanted[] = {EGL_SURFACE_TYPE,
                           EGL_WINDOW_BIT,
                           EGL_RENDERABLE_TYPE,
                           EGL_OPENGL_ES3_BIT,
                           EGL_RED_SIZE,
                           8,
                           EGL_GREEN_SIZE,
                           8,
                           EGL_BLUE_SIZE,
                           8,
                           EGL_NONE};
  EGLConfig config = nullptr;
  EGLint found = 0;
  // Finding no match isn't an error to EGL, so the count has to be checked as well.
  if (!eglChooseConfig(egl, wanted, &config, 1, &found) || found < 1)
    return fail("no EGL configuration draws OpenGL ES 3 into windows");
  start.config_ = config;
  // The X window has to be created with this visual, or EGL may refuse a surface of this
  // configuration on it.
  EGLint visual = 0;
  eglGetConfigAttrib(egl, config, EGL_NATIVE_VISUAL_ID, &visual);
  start.visual_id_ = static_cast<unsigned long>(visual);
  const EGLint version[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE};
  EGLContext context = eglCreateContext(egl, config, EGL_NO_CONTEXT, version);
  if (context == EGL_NO_CONTEXT) return fail(egl_error("creating an OpenGL ES 3.0 context"));
  start.context_ = context;
  const char* extensions = eglQueryString(egl, EGL_EXTENSIONS);
  // Reading the renderer needs a current context, and there is no window yet. Without this
  // extension the name stays empty, and the start still succeeds.
  if (extensions && std::strstr(extensions, "EGL_KHR_surfaceless_context") &&
      eglMakeCurrent(egl, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    start.renderer_ = renderer ? renderer : "";
    eglMakeCurrent(egl, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }
  return start;
}

// Leaves `other` with a null display, so its destructor does nothing and EGL is ended once. The
// configuration is a plain handle that nobody has to free.
GlesStart::GlesStart(GlesStart&& other) noexcept
    : display_(std::exchange(other.display_, nullptr)),
      config_(other.config_),
      context_(std::exchange(other.context_, nullptr)),
      visual_id_(other.visual_id_),
      renderer_(std::move(other.renderer_)) {}

// The context goes before the display it belongs to; a start that was moved from or handed over
// has no display and is skipped.
GlesStart::~GlesStart() {
  if (!display_) return;
  if (context_) eglDestroyContext(display_, context_);
  eglTerminate(display_);
}

Result<std::unique_ptr<Presenter>> make_gles_presenter(GlesStart start, Window window) {
  // Taking the handles out of `start` makes the presenter their one owner. If `set_up` fails, the
  // presenter's destructor frees them together with whatever was already made.
  EGLDisplay display = std::exchange(start.display_, nullptr);
  EGLContext context = std::exchange(start.context_, nullptr);
  auto presenter = std::make_unique<GlesPresenter>(display, start.config_, context, window);
  if (auto made = presenter->set_up(); !made) return fail(made.error());
  return std::unique_ptr<Presenter>(std::move(presenter));
}

}  // namespace wq
