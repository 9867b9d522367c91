// The player's screen on a real display: a private Xvfb, a plain X window
// standing for the main window, the screen as its child, and what the
// screen shows read back with XGetImage from a connection of the test's
// own. Both drawing paths run: software (cairo) and the GPU (EGL with
// Mesa's llvmpipe, which Xvfb always has).

#include <dlfcn.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <link.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string_view>
#include <thread>

#include "core/media/testing/media_fixtures.h"
#include "core/testing/scoped_env.h"
#include "desktop/commands/testing/answer_of.h"
#include "desktop/player/screen.h"
#include "desktop/player/screen_commands.h"
#include "desktop/testing/program_run.h"
#include "desktop/testing/x_display.h"
#include "player/colour.h"
#include "player/decode.h"
#include "player/media_probe.h"
#include "player/testing/yuv_frames.h"

// After everything else: Xlib's macros clash with names in other headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// EGL's headers bring Xlib's in.
#include <EGL/egl.h>
#include <EGL/eglext.h>

namespace wq {
namespace {

using testing::flat_frame;
using testing::make_yuv_frame;
using testing::XDisplay;
using testing::YuvSample;
using namespace std::chrono_literals;

std::atomic<int> x_errors{0};

struct Rgb {
  int r = 0, g = 0, b = 0;
  bool near(const Rgb& other, int tolerance) const {
    return std::abs(r - other.r) <= tolerance && std::abs(g - other.g) <= tolerance &&
           std::abs(b - other.b) <= tolerance;
  }
};

std::ostream& operator<<(std::ostream& out, const Rgb& rgb) {
  return out << "(" << rgb.r << ", " << rgb.g << ", " << rgb.b << ")";
}

// The colour the reference conversion gives one YUV sample.
Rgb reference(YuvSample sample, std::uint8_t matrix = MATRIX_BT601, bool full_range = false) {
  std::vector<std::uint8_t> rgb;
  yuv420p_to_rgb(*flat_frame(2, 2, sample, matrix, full_range), RgbLayout::rgb, rgb);
  return {rgb[0], rgb[1], rgb[2]};
}

// Under the leak checker only: Mesa's driver, which EGL loads, is unloaded
// again by eglTerminate, so what it keeps for the process would be reported
// at exit with frames of a module no longer mapped (and no suppression could
// name it). Starting EGL once and marking the driver never to be unloaded
// keeps its frames readable; the screen still starts and ends EGL itself.
void keep_mesa_driver_loaded(const std::string& display_name) {
#if defined(__SANITIZE_ADDRESS__)
  Display* x = XOpenDisplay(display_name.c_str());
  if (!x) return;
  EGLDisplay egl = eglGetPlatformDisplay(EGL_PLATFORM_X11_KHR, x, nullptr);
  if (egl != EGL_NO_DISPLAY && eglInitialize(egl, nullptr, nullptr)) {
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void*) {
          const std::string_view path = info->dlpi_name ? info->dlpi_name : "";
          if (path.find("/dri/") != std::string_view::npos || path.find("libgallium") != std::string_view::npos) {
            dlopen(info->dlpi_name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
          }
          return 0;
        },
        nullptr);
    eglTerminate(egl);
  }
  XCloseDisplay(x);
#else
  (void)display_name;
#endif
}

const DrawChoice software{.gpu = false, .forced = false};
const DrawChoice gpu{.gpu = true, .forced = true};

class ScreenOnX : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    XInitThreads();
    XSetErrorHandler([](Display*, XErrorEvent*) {
      ++x_errors;
      return 0;
    });
    display_ = new XDisplay();
    if (display_->ok()) keep_mesa_driver_loaded(display_->name());
  }
  static void TearDownTestSuite() {
    delete display_;
    display_ = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(display_->ok());
    x_ = XOpenDisplay(display_->name().c_str());
    ASSERT_NE(x_, nullptr);
    // The main window's stand-in: grey, so the screen's black is told apart.
    parent_ = XCreateSimpleWindow(x_, DefaultRootWindow(x_), 0, 0, 800, 600, 0, 0, 0x808080);
    XSelectInput(x_, parent_, ButtonPressMask);
    XMapWindow(x_, parent_);
    XSync(x_, False);
    x_errors = 0;
  }

  void TearDown() override {
    screen_.reset();
    if (x_) {
      XDestroyWindow(x_, parent_);
      XCloseDisplay(x_);
    }
    EXPECT_EQ(x_errors, 0);
  }

  std::shared_ptr<ScreenWindow> open_screen(DrawChoice choice) {
    auto created = ScreenWindow::create(display_->name(), parent_, choice);
    EXPECT_TRUE(created) << (created ? "" : created.error().text());
    return created ? *created : nullptr;
  }

  // One pixel of the screen window as the X server holds it; none while
  // the window isn't shown there yet (the screen maps and sizes it on a
  // connection of its own).
  Rgb pixel(Window window, int x, int y) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(x_, window, &attributes) || attributes.map_state != IsViewable ||
        x >= attributes.width || y >= attributes.height)
      return {-1, -1, -1};
    XImage* image = XGetImage(x_, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return {-1, -1, -1};
    const unsigned long value = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return {static_cast<int>(value >> 16 & 0xFF), static_cast<int>(value >> 8 & 0xFF),
            static_cast<int>(value & 0xFF)};
  }

  // Waits until `done` holds (the screen draws on a connection of its own,
  // so the server may not have seen it yet); false after a minute.
  static bool wait_until(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + 1min;
    while (!done()) {
      if (std::chrono::steady_clock::now() > limit) return false;
      while (g_main_context_iteration(nullptr, false)) {
      }
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }

  bool shows(Window window, int x, int y, Rgb expected, int tolerance = 0) {
    return wait_until([&] { return pixel(window, x, y).near(expected, tolerance); });
  }

  static inline XDisplay* display_ = nullptr;
  Display* x_ = nullptr;
  Window parent_ = 0;
  std::shared_ptr<ScreenWindow> screen_;
};

TEST_F(ScreenOnX, TheSoftwarePathAtOneToOneIsTheReferenceConversion) {
  screen_ = open_screen(software);
  ASSERT_TRUE(screen_);
  EXPECT_EQ(screen_->drawing(), "software");
  // Every luma and chroma sample differs, so a shifted or mirrored picture
  // or a wrong chroma sample shows.
  auto frame = make_yuv_frame(
      64, 48,
      [](std::uint32_t x, std::uint32_t y) {
        return YuvSample{static_cast<std::uint8_t>(16 + (x * 3 + y * 2) % 220),
                         static_cast<std::uint8_t>(40 + x * 5), static_cast<std::uint8_t>(30 + y * 7)};
      },
      MATRIX_BT709);
  screen_->place({10, 20, 64, 48}, 1);
  screen_->show_frame(frame);
  screen_->sync();  // placed where the server reads it
  std::vector<std::uint8_t> expected;
  yuv420p_to_rgb(*frame, RgbLayout::rgb, expected);

  const Window window = screen_->window_id();
  int differing = -1;
  wait_until([&] {
    XImage* image = XGetImage(x_, window, 0, 0, 64, 48, AllPlanes, ZPixmap);
    if (!image) return false;
    differing = 0;
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) {
        const unsigned long value = XGetPixel(image, x, y);
        const std::uint8_t* want = &expected[(y * 64 + x) * 3];
        if ((value >> 16 & 0xFF) != want[0] || (value >> 8 & 0xFF) != want[1] || (value & 0xFF) != want[2])
          ++differing;
      }
    XDestroyImage(image);
    return differing == 0;
  });
  EXPECT_EQ(differing, 0) << "pixels unlike the reference conversion";

  int left = 0, top = 0;
  Window child;
  XTranslateCoordinates(x_, window, parent_, 0, 0, &left, &top, &child);
  EXPECT_EQ(left, 10);
  EXPECT_EQ(top, 20);
}

TEST_F(ScreenOnX, TheGpuPathDrawsFlatColoursWithinTwoLevels) {
  screen_ = open_screen(gpu);
  ASSERT_TRUE(screen_);
  EXPECT_EQ(screen_->drawing(), "gpu");
  screen_->place({0, 0, 320, 240}, 1);
  const Window window = screen_->window_id();
  struct Case {
    YuvSample sample;
    std::uint8_t matrix;
    bool full_range;
  };
  const std::vector<Case> cases{
      {{16, 128, 128}, MATRIX_BT601, false},  {{235, 128, 128}, MATRIX_BT601, false},
      {{81, 90, 240}, MATRIX_BT601, false},   {{145, 54, 34}, MATRIX_BT709, false},
      {{41, 240, 110}, MATRIX_BT2020, false}, {{200, 30, 200}, MATRIX_BT709, true},
      {{255, 0, 255}, MATRIX_BT601, false},  // out of gamut: clamped
  };
  for (const Case& c : cases) {
    const Rgb expected = reference(c.sample, c.matrix, c.full_range);
    screen_->show_frame(flat_frame(160, 90, c.sample, c.matrix, c.full_range));
    EXPECT_TRUE(shows(window, 160, 120, expected, 2))
        << "sample " << int(c.sample.y) << "," << int(c.sample.cb) << "," << int(c.sample.cr) << " shows "
        << pixel(window, 160, 120) << ", not " << expected;
  }
  // The 16:9 frame in a 4:3 window: black bars above and below.
  EXPECT_TRUE(shows(window, 160, 5, {0, 0, 0}));
  EXPECT_TRUE(shows(window, 160, 234, {0, 0, 0}));
}

TEST_F(ScreenOnX, TheOverlayIsBlendedOverThePictureAtTheDisplaysScale) {
  for (DrawChoice choice : {software, gpu}) {
    SCOPED_TRACE(choice.gpu ? "gpu" : "software");
    screen_ = open_screen(choice);
    ASSERT_TRUE(screen_);
    const YuvSample blue{41, 240, 110};
    const Rgb picture = reference(blue);
    // At GDK_SCALE=2 the page's 200 × 150 box is 400 × 300 device pixels,
    // and an overlay rect (20, 10, 40, 20) covers (40, 20, 80, 40).
    screen_->place({0, 0, 200, 150}, 2);
    screen_->show_frame(flat_frame(160, 120, blue));
    std::vector<std::uint8_t> half_red(8 * 4 * 4);
    for (std::size_t at = 0; at < half_red.size(); at += 4) {
      half_red[at] = 255;
      half_red[at + 3] = 128;
    }
    screen_->set_overlay(make_overlay(half_red, {20, 10, 40, 20}, 8, 4));
    const Window window = screen_->window_id();
    const Rgb blended{(255 * 128 + 127) / 255 + picture.r * 127 / 255, picture.g * 127 / 255,
                      picture.b * 127 / 255};
    EXPECT_TRUE(shows(window, 60, 30, blended, 3)) << pixel(window, 60, 30) << ", not " << blended;
    EXPECT_TRUE(shows(window, 45, 24, blended, 3)) << pixel(window, 45, 24);
    EXPECT_TRUE(shows(window, 35, 30, picture, 2)) << pixel(window, 35, 30);  // left of it
    EXPECT_TRUE(shows(window, 60, 64, picture, 2)) << pixel(window, 60, 64);  // below it
    const auto shot = std::filesystem::path(WRENQUILL_TEST_OUTPUT) / "screen" /
                      (choice.gpu ? "overlay-gpu.png" : "overlay-software.png");
    std::filesystem::create_directories(shot.parent_path());
    EXPECT_TRUE(display_->screenshot(shot));
    screen_->set_overlay(nullptr);
    EXPECT_TRUE(shows(window, 60, 30, picture, 2)) << pixel(window, 60, 30);
    screen_.reset();
  }
}

// A phone's recording turned by its display matrix and an anamorphic
// picture, decoded by the player's decoder, fill a screen of their shown
// shape: the screen draws the upright, widened picture pixel for pixel.
TEST_F(ScreenOnX, TurnedAndAnamorphicPicturesFillAScreenOfTheirShape) {
  testing::TempDir dir;
  const auto bars = testing::make_media(dir / "bars.mp4", {"-f", "lavfi", "-i", "smptehdbars=s=320x180:d=0.2",
                                                           "-c:v", "libx264", "-pix_fmt", "yuv420p"});
  struct Case {
    const char* name;
    std::vector<std::string> make;
  };
  for (const Case& c :
       {Case{"turned", {"-c", "copy", "-metadata:s:v:0", "rotate=90"}},
        Case{"anamorphic", {"-vf", "setsar=4/3", "-c:v", "libx264", "-pix_fmt", "yuv420p"}}}) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> arguments{"-i", bars.string()};
    arguments.insert(arguments.end(), c.make.begin(), c.make.end());
    const auto file = testing::make_media(dir / (std::string(c.name) + ".mp4"), arguments);
    const auto probed = probe_playable("ffmpeg", file);
    ASSERT_TRUE(probed && probed->picture);
    auto decoder = start_video_decoder("ffmpeg", file, *probed->picture, 0);
    ASSERT_TRUE(decoder);
    std::optional<FrameRef> frame;
    ASSERT_EQ(decoder->receive_for(frame, 10s), ReceiveStatus::value);
    const std::uint32_t width = (*frame)->width;
    const std::uint32_t height = (*frame)->height;
    EXPECT_EQ(std::pair(width, height),
              std::string(c.name) == "turned" ? std::pair(180u, 320u) : std::pair(427u, 180u));
    screen_ = open_screen(software);
    ASSERT_TRUE(screen_);
    screen_->place({0, 0, static_cast<double>(width), static_cast<double>(height)}, 1);
    screen_->show_frame(*frame);
    std::vector<std::uint8_t> rgb;
    yuv420p_to_rgb(**frame, RgbLayout::rgb, rgb);
    const Window window = screen_->window_id();
    for (const auto& [x, y] :
         {std::pair(10u, 10u), std::pair(width / 2, height / 3), std::pair(width - 10, height - 10)}) {
      const std::size_t at = (std::size_t{y} * width + x) * 3;
      const Rgb expected{rgb[at], rgb[at + 1], rgb[at + 2]};
      EXPECT_TRUE(shows(window, static_cast<int>(x), static_cast<int>(y), expected, 2))
          << x << "," << y << ": " << pixel(window, static_cast<int>(x), static_cast<int>(y));
    }
    const auto shot =
        std::filesystem::path(WRENQUILL_TEST_OUTPUT) / "screen" / (std::string(c.name) + ".png");
    std::filesystem::create_directories(shot.parent_path());
    EXPECT_TRUE(display_->screenshot(shot));
    screen_.reset();
  }
}

TEST_F(ScreenOnX, ClicksOnTheScreenReachTheMainWindow) {
  screen_ = open_screen(software);
  ASSERT_TRUE(screen_);
  screen_->place({100, 100, 320, 180}, 1);
  screen_->show_frame(flat_frame(32, 18, {81, 90, 240}));
  const Window window = screen_->window_id();
  ASSERT_TRUE(shows(window, 160, 90, reference({81, 90, 240})));
  // Nobody else asks for the screen's button presses, so the test may.
  XSelectInput(x_, window, ButtonPressMask);
  XSync(x_, False);

  testing::run_and_read({"/usr/bin/xdotool", "mousemove", "--sync", "260", "190", "click", "1"},
                        {{"DISPLAY", display_->name()}});
  std::vector<Window> pressed;
  wait_until([&] {
    while (XPending(x_) > 0) {
      XEvent event;
      XNextEvent(x_, &event);
      if (event.type == ButtonPress) pressed.push_back(event.xbutton.window);
    }
    return !pressed.empty();
  });
  EXPECT_EQ(pressed, std::vector<Window>{parent_});
}

TEST_F(ScreenOnX, AnExposeDrawsThePictureAgain) {
  for (DrawChoice choice : {software, gpu}) {
    SCOPED_TRACE(choice.gpu ? "gpu" : "software");
    screen_ = open_screen(choice);
    ASSERT_TRUE(screen_);
    watch_screen_events(screen_);
    screen_->place({0, 0, 160, 90}, 1);
    const YuvSample colour{145, 54, 34};
    screen_->show_frame(flat_frame(160, 90, colour, MATRIX_BT709));
    const Window window = screen_->window_id();
    const Rgb expected = reference(colour, MATRIX_BT709);
    ASSERT_TRUE(shows(window, 80, 45, expected, 2));
    // The first picture seen may come before the draws still owed for the
    // window's placing (its Expose among them): they are done before the
    // scribble, or one could paint over it.
    screen_->sync();

    // Another client scribbles over the screen, then the server tells it its
    // picture is gone (the window's background is None, so nothing is cleared).
    GC gc = XCreateGC(x_, window, 0, nullptr);
    XSetForeground(x_, gc, 0x00FF00);
    XFillRectangle(x_, window, gc, 0, 0, 160, 90);
    XFreeGC(x_, gc);
    XSync(x_, False);
    ASSERT_TRUE(shows(window, 80, 45, {0, 255, 0}));
    XClearArea(x_, window, 0, 0, 0, 0, True);
    XFlush(x_);
    EXPECT_TRUE(shows(window, 80, 45, expected, 2)) << pixel(window, 80, 45);
    screen_.reset();
  }
}

TEST_F(ScreenOnX, AfterClosingNothingDraws) {
  for (DrawChoice choice : {software, gpu}) {
    SCOPED_TRACE(choice.gpu ? "gpu" : "software");
    screen_ = open_screen(choice);
    ASSERT_TRUE(screen_);
    watch_screen_events(screen_);
    screen_->place({0, 0, 160, 90}, 1);
    const YuvSample red{81, 90, 240};
    screen_->show_frame(flat_frame(160, 90, red));
    const Window window = screen_->window_id();
    ASSERT_TRUE(shows(window, 80, 45, reference(red), 2));

    screen_->close_drawing();
    EXPECT_EQ(screen_->drawing(), "closed");
    screen_->show_frame(flat_frame(160, 90, {41, 240, 110}));
    screen_->set_overlay(make_overlay(std::vector<std::uint8_t>(4, 255), {0, 0, 160, 90}, 1, 1));
    screen_->place({0, 0, 100, 60}, 1);  // still moves
    XClearArea(x_, window, 0, 0, 0, 0, True);
    // The Expose is queued for the screen once the server has answered the
    // test's round trip; the screen's own round trip reads it, and its
    // sync returns only once the draws it asks for (none, closed) are done.
    XSync(x_, False);
    screen_->sync();
    EXPECT_TRUE(pixel(window, 50, 30).near(reference(red), 2)) << pixel(window, 50, 30);
    XWindowAttributes attributes{};
    XGetWindowAttributes(x_, window, &attributes);
    EXPECT_EQ(attributes.width, 100);
    screen_.reset();
  }
}

// Closing lets the presenter go before it returns: the main window, whose
// child the screen is, may go right after, with nothing left to draw into it.
TEST_F(ScreenOnX, ClosingLetsThePresenterGoBeforeItReturns) {
  struct NotedPresenter final : Presenter {
    explicit NotedPresenter(std::shared_ptr<std::atomic<bool>> gone) : gone_(std::move(gone)) {}
    ~NotedPresenter() override { *gone_ = true; }
    void draw(const ScreenPicture&) override {}
    const char* name() const override { return "noted"; }
    std::shared_ptr<std::atomic<bool>> gone_;
  };
  screen_ = open_screen(software);
  ASSERT_TRUE(screen_);
  auto gone = std::make_shared<std::atomic<bool>>(false);
  screen_->use_presenter(std::make_unique<NotedPresenter>(gone));
  screen_->place({0, 0, 160, 90}, 1);
  screen_->show_frame(flat_frame(160, 90, {81, 90, 240}));
  screen_->close_drawing();
  EXPECT_TRUE(*gone);
  screen_.reset();
}

// A hidden screen swaps nothing (a hidden window can hold every swap up for
// about a second); placed again, it draws the frame handed to it last. A
// frame handed over shows once the screen is drawn.
TEST_F(ScreenOnX, AHiddenScreenDrawsNothingAndAHandedFrameShowsWhenDrawn) {
  screen_ = open_screen(software);
  ASSERT_TRUE(screen_);
  watch_screen_events(screen_);
  screen_->place({0, 0, 160, 90}, 1);
  const YuvSample red{81, 90, 240};
  const YuvSample green{145, 54, 34};
  const YuvSample blue{41, 240, 110};
  screen_->show_frame(flat_frame(160, 90, red));
  const Window window = screen_->window_id();
  ASSERT_TRUE(shows(window, 80, 45, reference(red), 2));

  screen_->hide();
  screen_->sync();
  const std::uint64_t drawn = screen_->pictures_drawn();
  screen_->show_frame(flat_frame(160, 90, green));
  screen_->set_overlay(nullptr);
  screen_->sync();
  EXPECT_EQ(screen_->pictures_drawn(), drawn) << "nothing drawn while hidden";
  screen_->place({0, 0, 160, 90}, 1);
  screen_->sync();
  EXPECT_GT(screen_->pictures_drawn(), drawn);
  EXPECT_TRUE(shows(window, 80, 45, reference(green), 2));

  screen_->hand_frame(flat_frame(160, 90, blue));
  const std::uint64_t before = screen_->pictures_drawn();
  screen_->sync();
  EXPECT_EQ(screen_->pictures_drawn(), before) << "handing over draws nothing";
  screen_->draw();
  EXPECT_TRUE(shows(window, 80, 45, reference(blue), 2));
}

// A screen out of sight swaps nothing either: its main window minimised
// (unmapped by the window manager, or marked hidden by it) or the screen
// fully covered by another window. In sight again, it draws the frame
// handed to it last.
TEST_F(ScreenOnX, AMinimisedOrCoveredScreenDrawsNothingUntilItIsInSightAgain) {
  screen_ = open_screen(software);
  ASSERT_TRUE(screen_);
  watch_screen_events(screen_);
  screen_->place({0, 0, 160, 90}, 1);
  screen_->show_frame(flat_frame(160, 90, {81, 90, 240}));
  const Window window = screen_->window_id();
  ASSERT_TRUE(shows(window, 80, 45, reference({81, 90, 240}), 2));

  const Atom state = XInternAtom(x_, "_NET_WM_STATE", False);
  Atom hidden = XInternAtom(x_, "_NET_WM_STATE_HIDDEN", False);
  Window cover = 0;
  struct Case {
    const char* name;
    std::function<void()> out_of_sight, in_sight;
    YuvSample colour;
  };
  const std::vector<Case> cases{
      {"unmapped", [&] { XUnmapWindow(x_, parent_); }, [&] { XMapWindow(x_, parent_); }, {145, 54, 34}},
      {"marked hidden",
       [&] {
         XChangeProperty(x_, parent_, state, XA_ATOM, 32, PropModeReplace,
                         reinterpret_cast<unsigned char*>(&hidden), 1);
       },
       [&] { XDeleteProperty(x_, parent_, state); },
       {41, 240, 110}},
      {"covered",
       [&] {
         cover = XCreateSimpleWindow(x_, DefaultRootWindow(x_), 0, 0, 800, 600, 0, 0, 0x404040);
         XMapRaised(x_, cover);
       },
       [&] { XDestroyWindow(x_, cover); },
       {170, 166, 16}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.out_of_sight();
    XSync(x_, False);
    screen_->sync();  // what the server told the screen is read
    const std::uint64_t drawn = screen_->pictures_drawn();
    screen_->show_frame(flat_frame(160, 90, c.colour));
    screen_->sync();
    EXPECT_EQ(screen_->pictures_drawn(), drawn) << "drawn while out of sight";
    c.in_sight();
    XSync(x_, False);
    EXPECT_TRUE(shows(window, 80, 45, reference(c.colour), 2)) << pixel(window, 80, 45);
  }
}

TEST_F(ScreenOnX, AFrameShorterThanItsSizeIsNotDrawn) {
  screen_ = open_screen(software);
  ASSERT_TRUE(screen_);
  screen_->place({0, 0, 64, 36}, 1);
  screen_->show_frame(flat_frame(64, 36, {235, 128, 128}));
  const Window window = screen_->window_id();
  ASSERT_TRUE(shows(window, 32, 18, {255, 255, 255}));
  auto cut = std::make_shared<Frame>();
  cut->width = 64;
  cut->height = 36;
  cut->size = frame_byte_size(64, 36) - 10;
  cut->pixels = std::make_unique<std::uint8_t[]>(cut->size);
  std::fill_n(cut->pixels.get(), cut->size, 200);
  cut->id = 7;
  screen_->show_frame(cut);
  EXPECT_TRUE(shows(window, 32, 18, {0, 0, 0})) << pixel(window, 32, 18);
}

TEST_F(ScreenOnX, TheDrawingPathFollowsWrenquillDraw) {
  // Under Xvfb the GPU is Mesa's software renderer, which the automatic
  // path leaves for the software path.
  for (const char* value : {static_cast<const char*>(nullptr), "", "GDI", "gdi ", "vulkan"}) {
    screen_ = open_screen(draw_choice(value));
    ASSERT_TRUE(screen_);
    EXPECT_EQ(screen_->drawing(), "software") << (value ? value : "(none)");
  }
  screen_ = open_screen(draw_choice("gdi"));
  EXPECT_EQ(screen_->drawing(), "software");
  screen_ = open_screen(draw_choice("gpu"));
  EXPECT_EQ(screen_->drawing(), "gpu");
  screen_.reset();

  // Without a driver EGL can't start: the forced path fails, the automatic one
  // draws in software.
  testing::ScopedEnv no_drivers("LIBGL_DRIVERS_PATH", "/nonexistent");
  auto forced = ScreenWindow::create(display_->name(), parent_, draw_choice("gpu"));
  ASSERT_FALSE(forced);
  EXPECT_TRUE(forced.error().text().starts_with("the screen's OpenGL: ")) << forced.error().text();
  screen_ = open_screen(draw_choice(nullptr));
  ASSERT_TRUE(screen_);
  EXPECT_EQ(screen_->drawing(), "software");
}

// The commands over a screen in a real window, as the page calls them.
class ScreenCommandsOnX : public ScreenOnX {
 protected:
  void SetUp() override {
    ScreenOnX::SetUp();
    register_screen_commands(registry_);
    env_.state = &state_;
    state_.manage(std::make_shared<Screen>());
    screen_state_ = state_.get<Screen>();
  }

  void put_screen() {
    screen_ = open_screen(software);
    screen_state_->window = screen_;
    screen_state_->device_scale = [] { return 2.0; };
  }

  Answer call(const std::string& name, nlohmann::json payload = nlohmann::json::object()) {
    return testing::answer_of(*registry_.find(name), env_, name, std::move(payload));
  }
  Answer overlay(std::string bytes, Headers headers) {
    return testing::raw_answer_of(*registry_.find("set_screen_overlay"), env_, "set_screen_overlay",
                                  std::move(bytes), std::move(headers));
  }

  XWindowAttributes attributes() {
    XWindowAttributes attributes{};
    XGetWindowAttributes(x_, screen_->window_id(), &attributes);
    return attributes;
  }

  CommandRegistry registry_;
  ManagedState state_;
  CommandEnv env_;
  std::shared_ptr<Screen> screen_state_;
};

TEST_F(ScreenCommandsOnX, WithoutAWindowNothingHappensAndNoPlayerIsAvailable) {
  EXPECT_EQ(call("player_available").value, false);
  EXPECT_EQ(call("screen_under").value, false);
  EXPECT_EQ(call("set_screen", {{"rect", {1, 2, 3, 4}}}).kind, Answer::Kind::json);
  EXPECT_EQ(overlay("", {}).kind, Answer::Kind::json);
}

TEST_F(ScreenCommandsOnX, APlayerIsAvailableWithAScreenThatCanOpenVods) {
  put_screen();
  EXPECT_EQ(call("player_available").value, false);  // nothing opens a VOD on it
  registry_.add("player_open", [](CommandContext&) -> Result<Answer> { return Answer::null(); });
  EXPECT_EQ(call("player_available").value, true);
  screen_state_->window.reset();
  EXPECT_EQ(call("player_available").value, false);
}

TEST_F(ScreenCommandsOnX, SetScreenPlacesInDevicePixelsOrHides) {
  put_screen();
  call("set_screen", {{"rect", {{"x", 10}, {"y", 20.25}, {"width", 64}, {"height", 48}}},
                      {"under", false},
                      {"view", {800, 600}}});
  ASSERT_TRUE(wait_until([&] { return attributes().map_state == IsViewable; }));
  XWindowAttributes placed = attributes();
  EXPECT_EQ(placed.x, 20);
  EXPECT_EQ(placed.y, 41);
  EXPECT_EQ(placed.width, 128);
  EXPECT_EQ(placed.height, 96);

  struct Case {
    nlohmann::json rect;
    bool shown;
  };
  const std::vector<Case> cases{
      {nullptr, false},        {{0, 0, 8192.5, 10}, false},     {{-9000, 0, 10, 10}, false},
      {{0, 0, -1, 10}, false}, {{-8192, 8192, 0.2, 0.2}, true},  // at the limits, and 1 × 1 at least
  };
  for (const Case& c : cases) {
    call("set_screen", {{"rect", c.rect}, {"under", nullptr}, {"view", nullptr}});
    EXPECT_TRUE(wait_until([&] { return (attributes().map_state == IsViewable) == c.shown; })) << c.rect;
  }
  EXPECT_EQ(attributes().width, 1);
  call("set_screen", nlohmann::json::object());  // no rect at all hides it too
  EXPECT_TRUE(wait_until([&] { return attributes().map_state != IsViewable; }));

  // A rect the reader refuses never reaches the body.
  for (const nlohmann::json& bad : {nlohmann::json{1, 2, 3}, nlohmann::json{{"x", 1}, {"y", 2}, {"width", 3}},
                                    nlohmann::json{{"x", "1"}, {"y", 2}, {"width", 3}, {"height", 4}}}) {
    Answer refused = call("set_screen", {{"rect", bad}});
    EXPECT_EQ(refused.kind, Answer::Kind::error) << bad;
  }
  EXPECT_EQ(
      call("set_screen", {{"rect", {1, 2, 3}}}).bytes,
      "invalid args `rect` for command `set_screen`: invalid length 3, expected struct Rect with 4 elements");
  EXPECT_EQ(call("set_screen", {{"rect", {{"x", 1}, {"y", 2}, {"width", 3}}}}).bytes,
            "invalid args `rect` for command `set_screen`: missing field `height`");
}

TEST_F(ScreenCommandsOnX, SetScreenOverlayChecksWhatItIsSent) {
  put_screen();
  call("set_screen", {{"rect", {0, 0, 100, 60}}});
  screen_->show_frame(flat_frame(100, 60, {16, 128, 128}));
  const Window window = screen_->window_id();
  const std::string placed = R"({"rect": [5, 5, 10, 10], "size": [2, 2]})";
  const std::string white(16, '\xFF');

  struct Case {
    std::string body;
    Headers headers;
    std::string error;
  };
  const std::vector<Case> cases{
      {white, {}, "No overlay header."},
      {white, {{"overlay", "{\"rect\": [5, 5, 10, 10]}"}}, "missing field `size`"},
      {white, {{"overlay", "[[5, 5, 10, 10], [2, 2]] x"}}, ""},  // the reader's own sentence
      {white,
       {{"overlay", R"({"rect": [5, 5, 10, 10], "size": [2, 2], "size": [2, 2]})"}},
       "duplicate field `size`"},
      {white,
       {{"overlay", R"({"rect": [5, 5, 10, 10], "size": [2]})"}},
       "invalid length 1, expected a tuple of size 2"},
      {white,
       {{"overlay", R"({"rect": [5, 5, 10, 10], "size": [-2, 2]})"}},
       "invalid value: integer `-2`, expected u32"},
      {white,
       {{"overlay", R"({"rect": [5, 5, 10, 10], "size": [8193, 1]})"}},
       "The overlay is larger than a screen."},
      {white,
       {{"overlay", R"({"rect": [5, 5, 8193, 10], "size": [2, 2]})"}},
       "The overlay is larger than a screen."},
      {std::string(15, '\xFF'), {{"overlay", placed}}, "The overlay's pixels don't fill its size."},
  };
  for (const Case& c : cases) {
    Answer answer = overlay(c.body, c.headers);
    ASSERT_EQ(answer.kind, Answer::Kind::error) << c.error;
    if (!c.error.empty()) {
      EXPECT_EQ(answer.bytes, c.error);
    }
  }
  EXPECT_EQ(call("set_screen_overlay", {{"pixels", 1}}).bytes, "Send the overlay's pixels as bytes.");

  // At scale 2 the overlay covers device pixels (10, 10) to (30, 30).
  ASSERT_EQ(overlay(white, {{"overlay", placed}}).kind, Answer::Kind::json);
  EXPECT_TRUE(shows(window, 20, 20, {255, 255, 255})) << pixel(window, 20, 20);
  EXPECT_TRUE(shows(window, 35, 20, {0, 0, 0}));
  // A refused overlay leaves the one shown; an empty body clears it, with no header.
  overlay(std::string(15, '\xFF'), {{"overlay", placed}});
  EXPECT_TRUE(shows(window, 20, 20, {255, 255, 255}));
  ASSERT_EQ(overlay("", {}).kind, Answer::Kind::json);
  EXPECT_TRUE(shows(window, 20, 20, {0, 0, 0})) << pixel(window, 20, 20);
}

}  // namespace
}  // namespace wq
