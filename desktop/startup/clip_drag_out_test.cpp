// Clip pills dragged out of the real window with the mouse, as a user does:
// the program on a private X server holds a VOD with made clips on its bar,
// and another program's window (the drop target probe) takes the drops,
// once beside the main window and once lying over it. Every drag must hand
// the receiver the clip's file.

#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/base/flicks.h"
#include "core/media/testing/media_fixtures.h"
#include "core/setup/model_catalogue.h"
#include "core/store/sqlite.h"
#include "core/testing/proc_scan.h"
#include "core/vods/new_clip_row.h"
#include "desktop/testing/pointer_drag.h"
#include "desktop/testing/program_run.h"
#include "desktop/testing/x_display.h"

namespace wq {
namespace {

namespace fs = std::filesystem;
using testing::ProgramRun;
using testing::XDisplay;

// Waits for a loaded machine; none is a timing assert.
bool in_time(const std::function<bool()>& condition) {
  return testing::eventually(condition, std::chrono::seconds(60));
}

// The probe's "file <size> <sha256> <path>" lines, as "<size> <sha256>".
std::vector<std::string> delivered(const std::string& probe_output) {
  std::vector<std::string> files;
  std::istringstream lines(probe_output);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.starts_with("file ")) continue;
    std::istringstream words(line.substr(5));
    std::string size, digest;
    words >> size >> digest;
    files.push_back(size + " " + digest);
  }
  return files;
}

class ClipDragOut : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    home_ = fs::temp_directory_path() / ("wq-clip-drag-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(home_);
    fs::create_directories(home_);
    output_ = fs::path(WRENQUILL_TEST_OUTPUT) / name;
    fs::create_directories(output_);
    // A speech model in place (sizes only), so the page skips the setup page.
    const SpeechModel& model = cpu_speech_model();
    const fs::path models = home_ / "data" / "app.wrenquill" / "models" / model.id;
    fs::create_directories(models);
    for (const ModelFile& file : model.files) {
      std::ofstream(models / file.name).close();
      fs::resize_file(models / file.name, file.size);
    }
  }
  void TearDown() override {
    EXPECT_TRUE(in_time([&] {
      std::error_code error;
      fs::remove_all(home_, error);
      return !error;
    })) << home_;
  }

  fs::path library_file() const { return home_ / "config" / "app.wrenquill" / "library.sqlite"; }

  std::unique_ptr<ProgramRun> start(const XDisplay& display, const std::string& run_name,
                                    std::vector<std::string> arguments = {}) {
    arguments.insert(arguments.begin(), WRENQUILL_PROGRAM);
    return std::make_unique<ProgramRun>(
        std::move(arguments),
        std::map<std::string, std::optional<std::string>>{{"HOME", home_.string()},
                                                          {"XDG_CONFIG_HOME", (home_ / "config").string()},
                                                          {"XDG_DATA_HOME", (home_ / "data").string()},
                                                          {"XDG_CACHE_HOME", (home_ / "cache").string()},
                                                          {"DISPLAY", display.name()},
                                                          {"WAYLAND_DISPLAY", std::nullopt},
                                                          {"NO_AT_BRIDGE", "1"},
                                                          {"GTK_THEME", "Adwaita"},
                                                          {"WRENQUILL_SHOW_FALLBACK_MS", "3600000"}},
        output_, run_name);
  }

  std::optional<XDisplay::WindowInfo> main_window(const XDisplay& display, ProgramRun& run) {
    std::optional<XDisplay::WindowInfo> window;
    in_time([&] {
      window = display.find_window("Wrenquill");
      return (window && window->viewable) || run.exit_status().has_value();
    });
    return window;
  }

  // A library holding the video as a VOD with clips of 4 s on its bar,
  // written while the program was stopped; the program makes their files.
  void make_library(const XDisplay& display, const fs::path& video, int clips) {
    {
      auto run = start(display, "add");
      auto window = main_window(display, *run);
      ASSERT_TRUE(window && window->viewable) << run->stderr_text();
      auto second = start(display, "hand-over", {video.string()});
      EXPECT_EQ(second->wait_for_exit(), 0) << second->stderr_text();
      auto library = sql::Connection::open(library_file(), sql::OpenMode::read_only);
      ASSERT_TRUE(library) << library.error().text();
      ASSERT_TRUE(in_time([&] {
        auto found = library->query_int64("SELECT count(*) FROM vods WHERE source_path = ?1", video.string());
        return found && found->value_or(0) == 1;
      })) << run->stderr_text();
      run->signal(SIGTERM);
      ASSERT_EQ(run->wait_for_exit(), 0);
    }
    auto library = sql::Connection::open(library_file(), sql::OpenMode::read_write_create);
    ASSERT_TRUE(library) << library.error().text();
    auto vod = library->query_int64("SELECT id FROM vods WHERE source_path = ?1", video.string());
    ASSERT_TRUE(vod && *vod);
    auto owner = library->query_int64("SELECT id FROM clips WHERE whole_of = ?1", **vod);
    ASSERT_TRUE(owner && *owner);
    for (int i = 0; i < clips; ++i) {
      auto clip = new_clip_row(*library, "Piece " + std::to_string(i + 1), **owner);
      ASSERT_TRUE(clip) << clip.error().text();
      const double from = 2.0 + 6.0 * i;
      ASSERT_TRUE(library->run(
          "INSERT INTO items (clip_id, position, kind, vod_id, start, end, struck, title) VALUES (?1, 0, "
          "'piece', ?2, ?3, ?4, '[]', '')",
          *clip, **vod, flicks_from_seconds(from), flicks_from_seconds(from + 4.0)));
    }
  }

  void drag_pills();

  fs::path home_, output_;
};

// In the 1200 x 800 window the VOD's clip bar lies under the player's bar;
// each pill is pressed on its name, where a press could start a selection.
// Right of the pills the bar is the surface colour, not the page's.
constexpr int kBarY = 571;
constexpr int kPillNames[] = {449, 618, 788};
constexpr int kDrags = 5;

// Drags pills onto a receiver beside the main window, then onto one lying
// over it, kDrags times each, one right after another.
void ClipDragOut::drag_pills() {
  const fs::path video = testing::make_media(
      home_ / "Drag pattern.mp4",
      {"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25:duration=30", "-f", "lavfi", "-i",
       "sine=duration=30", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"});
  XDisplay display;
  ASSERT_TRUE(display.ok());
  ASSERT_NO_FATAL_FAILURE(make_library(display, video, 3));

  auto run = start(display, "drags");
  auto window = main_window(display, *run);
  ASSERT_TRUE(window && window->viewable) << run->stderr_text();
  const auto xdotool = [&](std::vector<std::string> words) {
    words.insert(words.begin(), "/usr/bin/xdotool");
    testing::run_and_read(words, {{"DISPLAY", display.name()}});
  };
  const fs::path page = output_ / "library.png";
  ASSERT_TRUE(
      in_time([&] { return display.screenshot(page) && XDisplay::pixel(page, 600, 400) == "#F4F4F2"; }));
  // The VOD's row is the library's first; its view shows the clip bar.
  const fs::path opened = output_ / "clip-bar.png";
  // A click a busy page missed is clicked again, after a long wait.
  ASSERT_TRUE(in_time([&] {
    xdotool({"mousemove", "170", "180", "click", "1"});
    return testing::eventually(
        [&] { return display.screenshot(opened) && XDisplay::pixel(opened, 950, kBarY) != "#F4F4F2"; },
        std::chrono::seconds(20));
  })) << opened;

  // Each drag goes from a pill's name to the middle of the receiver and lets
  // go there; the receiver prints a line per file it was given and "done"
  // per drop. A drag the page kept to itself gives the receiver nothing.
  // Between two drags the receiver shows the drag's picture until the drag
  // is over; the next press waits for it to go.
  auto drags_onto = [&](ProgramRun& probe, int x, int y, const std::string& shot, bool by_edge) {
    const fs::path still = output_ / ("still-" + shot);
    EXPECT_TRUE(display.screenshot(still));
    const std::string ground = XDisplay::pixel(still, x, y);
    int drops = 0;
    for (int drag = 0; drag < kDrags; ++drag) {
      const int from_x = kPillNames[drag % 3];
      const auto at_end = [&] {
        if (drag == 0) display.screenshot(output_ / shot);
      };
      if (!by_edge) {
        testing::drag_pointer(
            display.name(),
            {.from_x = from_x, .from_y = kBarY, .to_x = x, .to_y = y, .before_release = at_end});
      } else {
        // Out by the main window's right edge, then back onto the receiver.
        testing::drag_pointer(display.name(),
                              {.from_x = from_x, .from_y = kBarY, .to_x = 1260, .to_y = y, .release = false});
        for (int step = 1; step <= 8; ++step)
          testing::xdotool_beside_loop(
              display.name(), {"mousemove", std::to_string(1260 + (x - 1260) * step / 8), std::to_string(y)});
        testing::xdotool_beside_loop(display.name(),
                                     {"mousemove", std::to_string(x + 3), std::to_string(y + 3)});
        at_end();
        testing::xdotool_beside_loop(display.name(), {"mouseup", "1"});
      }
      const auto done = [&] {
        size_t count = 0;
        for (size_t at = probe.stdout_text().find("done"); at != std::string::npos;
             at = probe.stdout_text().find("done", at + 1))
          ++count;
        return count;
      };
      if (testing::eventually([&] { return done() > size_t(drops); }, std::chrono::seconds(20))) ++drops;
      const fs::path after = output_ / ("after-" + shot);
      EXPECT_TRUE(in_time([&] {
        return display.screenshot(after) && XDisplay::pixel(after, x, y) == ground;
      })) << after;
    }
    return drops;
  };
  const auto receiver = [&](const char* x, const char* y, const char* name) {
    auto probe = std::make_unique<ProgramRun>(
        std::vector<std::string>{WRENQUILL_DROP_TARGET_PROBE, x, y, "copy"},
        std::map<std::string, std::optional<std::string>>{{"DISPLAY", display.name()}, {"NO_AT_BRIDGE", "1"}},
        output_, name);
    EXPECT_TRUE(in_time([&] {
      auto shown = display.find_window("Drop target probe");
      return shown && shown->viewable;
    }));
    return probe;
  };

  // Beside the main window: the pointer leaves it by its right edge.
  auto beside = receiver("1260", "100", "beside");
  EXPECT_EQ(drags_onto(*beside, 1410, 250, "over-receiver-beside.png", false), kDrags) << run->stderr_text();
  for (const std::string& file : delivered(beside->stdout_text()))
    EXPECT_FALSE(file.starts_with("0 ")) << file;
  beside->signal(SIGTERM);
  beside->wait_for_exit();

  // Over the main window's stage, mapped after it and so above it. The web
  // view hears nothing when the pointer moves onto a window above it while
  // the button is held, so the carry goes out where it reaches the main
  // window's edge and the pointer comes back onto the receiver.
  auto over = receiver("700", "120", "over");
  EXPECT_EQ(drags_onto(*over, 850, 270, "over-receiver-over.png", true), kDrags) << run->stderr_text();
  for (const std::string& file : delivered(over->stdout_text())) EXPECT_FALSE(file.starts_with("0 ")) << file;
  display.screenshot(output_ / "after-drags.png");
  over->signal(SIGTERM);
  over->wait_for_exit();
  run->signal(SIGTERM);
  EXPECT_EQ(run->wait_for_exit(), 0);
}

TEST_F(ClipDragOut, EveryPillDraggedOntoAnotherProgramsWindowBesideOrOverTheMainWindowDeliversItsFile) {
  drag_pills();
}

// The system drag takes the button's release; unless the window hands it to
// the web view, the web view counts the button as held and swallows the
// next press, so a second drag in a row never starts.
TEST_F(ClipDragOut, PillsDraggedOutOneRightAfterAnotherEachDeliverTheirFile) {
  drag_pills();
}

}  // namespace
}  // namespace wq
