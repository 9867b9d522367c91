// The player's screen drawing 1080p pictures, for its figures: on each path
// (software, and the GPU forced, which under Xvfb is Mesa's llvmpipe) the
// milliseconds per frame of a new 1080p frame into a 640 × 360 and a 1280 ×
// 720 window, with the X server's work counted; then a 1080p30 file played
// into a 640 × 360 screen on the software path, with its dropped frames and
// lateness. Runs on a private Xvfb.
//   screen_bench [seconds played, 20 by default] [work folder]

#include <X11/Xlib.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "core/process/run_collected.h"
#include "core/process/tool_command.h"
#include "desktop/testing/x_display.h"
#include "player/clock.h"
#include "player/colour.h"
#include "player/present_x11.h"
#include "player/testing/yuv_frames.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double milliseconds(Clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

// A 1080p frame like a picture: gradients in luma and both chroma planes.
wq::FrameRef picture_frame(int shift) {
  // shift moves the luma and first chroma gradients, so two frames with different shifts differ in
  // nearly every pixel of those planes; the second chroma plane depends on y alone.
  return wq::testing::make_yuv_frame(1920, 1080, [shift](std::uint32_t x, std::uint32_t y) {
    // The remainders keep luma within 16 to 235 and chroma within 16 to 239, the limited range of
    // 8-bit video. At x = 1919, y = 1079 with a shift of 37, luma is 16 + 3035 % 220 = 191.
    return wq::testing::YuvSample{static_cast<std::uint8_t>(16 + (x + y + shift) % 220),
                                  static_cast<std::uint8_t>(16 + (x / 4 + shift) % 224),
                                  static_cast<std::uint8_t>(16 + (y / 4) % 224)};
  });
}

// A copy of a frame under a new id, so the screen converts and uploads it again.
wq::FrameRef renewed(const wq::FrameRef& frame) {
  // Shared by all calls and not synchronised, so copies must be made on one thread, as
  // draw_figures does.
  static std::uint64_t next_id = 1;
  auto copy = std::make_shared<wq::Frame>();
  copy->size = frame->size;
  // The copy gets a pixel buffer of its own, so it doesn't depend on how long the source frame
  // lives.
  copy->pixels = std::make_unique<std::uint8_t[]>(frame->size);
  std::memcpy(copy->pixels.get(), frame->pixels.get(), frame->size);
  copy->id = next_id++;
  copy->width = frame->width;
  copy->height = frame->height;
  copy->matrix = frame->matrix;
  return copy;
}

struct Parent {
  Display* display = nullptr;
  Window window = 0;
};

Parent open_parent(const std::string& display_name) {
  Parent parent;
  parent.display = XOpenDisplay(display_name.c_str());
  if (!parent.display) return parent;
  // 1400 x 900 leaves room for the largest size measured, 1280 x 720.
  parent.window =
      XCreateSimpleWindow(parent.display, DefaultRootWindow(parent.display), 0, 0, 1400, 900, 0, 0, 0);
  XMapWindow(parent.display, parent.window);
  // Xlib may still hold the create and map requests in its buffer. XSync sends them and waits for
  // the server, so the window exists before ScreenWindow is given its id along with only the
  // display's name.
  XSync(parent.display, False);
  return parent;
}

void draw_figures(const std::string& display_name, Window parent) {
  const wq::FrameRef frames[2] = {picture_frame(0), picture_frame(37)};
  std::vector<std::uint8_t> rgb;
  const auto converting = Clock::now();
  // The output vector is kept across the 20 rounds, and the printed figure is their mean.
  for (int i = 0; i < 20; ++i) wq::yuv420p_to_rgb(*frames[i % 2], wq::RgbLayout::bgrx, rgb);
  std::printf("colour conversion of a 1080p frame: %.2f ms\n", milliseconds(Clock::now() - converting) / 20);

  for (const char* path : {"gdi", "gpu"}) {
    auto screen = wq::ScreenWindow::create(display_name, parent, wq::draw_choice(path));
    if (!screen) {
      std::printf("%s: %s\n", path, screen.error().text().c_str());
      // A path that can't be set up here is reported and skipped, so the other one still gets its
      // figures.
      continue;
    }
    for (auto [width, height] : {std::pair{640, 360}, std::pair{1280, 720}}) {
      (*screen)->place({0, 0, double(width), double(height)}, 1);
      const int count = 60;
      // All copies are made before the clock starts, which keeps allocating and copying about 3 MB
      // per frame out of the timings. The price is some 190 MB held for each window size.
      std::vector<wq::FrameRef> queued;
      for (int i = 0; i < count; ++i) queued.push_back(renewed(frames[i % 2]));
      (*screen)->show_frame(queued.front());
      (*screen)->sync();
      // The first frame was shown and synced untimed, so one-off setup for this size stays out; 59
      // timings follow from the 60 frames.
      std::vector<double> each;
      for (int i = 1; i < count; ++i) {
        // The span takes in sync as well as show_frame; without it the time could end while
        // drawing requests were still waiting.
        const auto begun = Clock::now();
        (*screen)->show_frame(queued[i]);
        (*screen)->sync();
        each.push_back(milliseconds(Clock::now() - begun));
      }
      std::sort(each.begin(), each.end());
      // With 59 sorted timings the median is index 29, the exact middle, and p90 is index 59 * 9 /
      // 10 = 53.
      std::printf("%-8s 1080p into %4d x %-4d: median %.2f ms per frame, p90 %.2f ms\n",
                  (*screen)->drawing().c_str(), width, height, each[each.size() / 2],
                  each[each.size() * 9 / 10]);
      // A repaint of the same frame (an Expose, a move) converts and uploads nothing.
      const auto repaint = Clock::now();
      for (int i = 0; i < 20; ++i) {
        (*screen)->place({0, 0, double(width), double(height)}, 1);
        (*screen)->sync();
      }
      std::printf("%-8s repaint of the same frame at %4d x %-4d: %.2f ms\n", (*screen)->drawing().c_str(),
                  width, height, milliseconds(Clock::now() - repaint) / 20);
    }
  }
}

bool make_file(const std::filesystem::path& file, int seconds) {
  wq::ToolCommand command = wq::tool_command("ffmpeg");
  // A keyframe interval of 60 is two seconds at 30 fps.
  command.args({"-hide_banner", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                "testsrc2=s=1920x1080:r=30:d=" + std::to_string(seconds), "-c:v", "libx264", "-preset",
                "ultrafast", "-pix_fmt", "yuv420p", "-g", "60", file.string()});
  auto run = wq::run_collected(std::move(command));
  // False both when ffmpeg couldn't be run and when it ended with a failure.
  return run && run->status.success();
}

void play_figures(const std::string& display_name, Window parent, int seconds,
                  const std::filesystem::path& work) {
  const std::filesystem::path file = work / ("screen-1080p30-" + std::to_string(seconds) + ".mp4");
  // The length is part of the name, so runs of different lengths don't share a file, and a later
  // run in the same folder skips the encoding.
  if (!std::filesystem::exists(file) && !make_file(file, seconds)) {
    std::printf("ffmpeg couldn't make %s\n", file.c_str());
    return;
  }
  auto screen = wq::ScreenWindow::create(display_name, parent, wq::draw_choice("gdi"));
  if (!screen) return;
  std::shared_ptr<wq::ScreenWindow> window = *screen;
  window->place({0, 0, 640, 360}, 1);
  auto started =
      wq::start_player("ffmpeg", {wq::PlanPiece{.source = file, .length = double(seconds)}}, nullptr);
  if (!started) {
    std::printf("%s\n", started.error().text().c_str());
    return;
  }
  auto state = started->state;
  // The listener is held by the player, so it captures a weak pointer: a strong one would make the
  // state own itself, and the wait for it to expire at the end would never finish.
  std::weak_ptr<wq::PlayerState> weak = state;
  // The application's hand-over: every presented frame drawn on the player's thread.
  wq::set_listener(*state, [weak, window](wq::PlayerEvent event) {
    if (event != wq::PlayerEvent::frame) return;
    if (auto player = weak.lock()) window->show_frame(wq::latest_frame(*player));
  });
  while (!wq::latest_frame(*state)) std::this_thread::sleep_for(5ms);
  const auto begun = Clock::now();
  wq::play(*state);
  // Stops 0.05 s short of the end, one and a half frames at 30 fps, so it needn't reach the exact
  // length. The wall-clock limit ends a stalled run: for 20 s, after 50 s.
  while (wq::player_position(*state) < seconds - 0.05 &&
         Clock::now() - begun < std::chrono::seconds(seconds + 30))
    std::this_thread::sleep_for(50ms);
  // Leaves time for the last frames to be presented and counted before the figures are read.
  std::this_thread::sleep_for(300ms);
  const wq::PlayerFigures figures = state->counters.figures();
  std::printf("software path, %d s of 1080p30 into 640 x 360: presented %llu (of %d), dropped %llu\n",
              seconds, static_cast<unsigned long long>(figures.frames_presented), seconds * 30,
              static_cast<unsigned long long>(figures.frames_dropped));
  std::printf("  lateness: mean %.2f ms, p50 %.2f ms, p99 %.2f ms, max %.2f ms\n",
              figures.lateness_mean * 1e3, figures.lateness_p50 * 1e3, figures.lateness_p99 * 1e3,
              figures.lateness_max * 1e3);
  // The threads are stopped first, then both strong references held here are dropped. If either
  // stayed, the loop below would wait forever for the state to go.
  wq::stop_player_threads(*state);
  started->state.reset();
  state.reset();
  while (!weak.expired()) std::this_thread::sleep_for(5ms);
}

}  // namespace

int main(int argc, char** argv) {
  // Must come before any other Xlib call, because the listener draws on the player's thread while
  // this one holds its own connection.
  XInitThreads();
  int seconds = 20;
  // Text that doesn't start with a number leaves the default of 20, while "15s" gives 15.
  if (argc > 1) std::from_chars(argv[1], argv[1] + std::strlen(argv[1]), seconds);
  const std::filesystem::path work = argc > 2
                                         ? std::filesystem::path(argv[2])
                                         : std::filesystem::temp_directory_path() / "wrenquill-screen-bench";
  std::filesystem::create_directories(work);

  wq::testing::XDisplay own;
  if (!own.ok()) {
    std::fprintf(stderr, "Xvfb couldn't start\n");
    return 1;
  }
  const std::string display_name = own.name();
  std::printf("display %s\n", display_name.c_str());
  Parent parent = open_parent(display_name);
  if (!parent.display) return 1;
  draw_figures(display_name, parent.window);
  play_figures(display_name, parent.window, seconds, work);
  XCloseDisplay(parent.display);
  return 0;
}
