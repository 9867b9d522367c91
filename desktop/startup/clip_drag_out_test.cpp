// Clip pills dragged out of the real window with the mouse, as a user does:
// the program on a private X server holds a VOD with made clips on its bar,
// and another program's window (the drop target probe) takes the drops.
// One test drags each pill onto a receiver beside the main window and onto
// one lying over it; the other drags pills one right after another. Every
// drag must hand the receiver its clip's file.

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/base/flicks.h"
#include "core/media/testing/media_fixtures.h"
#include "core/store/sqlite.h"
#include "core/testing/proc_scan.h"
#include "core/vods/new_clip_row.h"
#include "desktop/testing/pointer_drag.h"
#include "desktop/testing/program_fixture.h"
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

// The program's page process (WebKit's web process, its child), or 0.
pid_t page_process_of(pid_t program) {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // "pid (comm) state ppid ...": the name may hold spaces, so read past its last ')'.
    const size_t close = line.rfind(')');
    const size_t open = line.find('(');
    if (close == std::string::npos || open == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == program && line.substr(open + 1, close - open - 1) == "WebKitWebProces")
      return static_cast<pid_t>(std::stol(entry.path().filename().string()));
  }
  return 0;
}

// Holds a process stopped from the user's first moves to the last, as a
// loaded machine may hold a page that gets no processor time.
struct HeldUp {
  pid_t process = 0;
};

class ClipDragOut : public testing::ProgramFixture {
 protected:
  ClipDragOut() : ProgramFixture("wq-clip-drag-", WRENQUILL_PROGRAM, WRENQUILL_TEST_OUTPUT) {}

  void SetUp() override {
    ProgramFixture::SetUp();
    place_speech_model();
  }

  fs::path library_file() const { return config_dir() / "library.sqlite"; }

  // A library holding the video as a VOD with clips of 4 s on its bar,
  // written while the program was stopped; the program makes their files.
  void make_library(const XDisplay& display, const fs::path& video, int clips) {
    {
      auto run = start(&display, "add");
      auto window = wait_for_main_window(display, *run);
      ASSERT_TRUE(window && window->viewable) << run->stderr_text();
      auto second = start(&display, "hand-over", {}, {}, {video.string()});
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

  // The program started on a library of a VOD with three clips, its view
  // open on the clip bar.
  std::unique_ptr<ProgramRun> open_clip_bar(const XDisplay& display);

  // Another program's window to drop on, its top left corner at x, y.
  std::unique_ptr<ProgramRun> receiver(const XDisplay& display, const char* x, const char* y,
                                       const char* name);

  // Drags pill `pill` to x, y on `probe`'s window and lets go there;
  // `by_edge` goes out by the main window's right edge and comes back onto
  // the receiver. Answers whether the receiver took a drop. The receiver
  // shows the drag's picture until the drag is over; this waits for it to go,
  // as the next press would. With `held_up`, the page is held from the moment
  // it shows the carry until the pointer is back over the receiver.
  bool drag_onto(const XDisplay& display, ProgramRun& probe, int pill, int x, int y, bool by_edge,
                 const std::string& shot, std::optional<HeldUp> held_up = std::nullopt);
};

// In the 1200 x 800 window the VOD's clip bar lies under the player's bar;
// each pill is pressed on its name, where a press could start a selection.
// Right of the pills the bar is the surface colour, not the page's.
constexpr int kBarY = 571;
constexpr int kPillNames[] = {449, 618, 788};
constexpr int kPills = 3;
// The VOD's row in the library, pushed down to here while a carry runs.
constexpr const char* kRowShade = "#ECEAFC";

std::unique_ptr<ProgramRun> ClipDragOut::open_clip_bar(const XDisplay& display) {
  const fs::path video = testing::make_media(
      home_ / "Drag pattern.mp4",
      {"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25:duration=30", "-f", "lavfi", "-i",
       "sine=duration=30", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"});
  make_library(display, video, kPills);
  if (::testing::Test::HasFatalFailure()) return nullptr;

  auto run = start(&display, "drags");
  auto window = wait_for_main_window(display, *run);
  EXPECT_TRUE(window && window->viewable) << run->stderr_text();
  if (!window || !window->viewable) return nullptr;
  const fs::path page = output_ / "library.png";
  EXPECT_TRUE(
      in_time([&] { return display.screenshot(page) && XDisplay::pixel(page, 600, 400) == "#F4F4F2"; }));
  // The VOD's row is the library's first; its view shows the clip bar.
  const fs::path opened = output_ / "clip-bar.png";
  // A click a busy page missed is clicked again, after a long wait.
  const bool shown = in_time([&] {
    testing::run_and_read({"/usr/bin/xdotool", "mousemove", "170", "180", "click", "1"},
                          {{"DISPLAY", display.name()}});
    return testing::eventually(
        [&] { return display.screenshot(opened) && XDisplay::pixel(opened, 950, kBarY) != "#F4F4F2"; },
        std::chrono::seconds(20));
  });
  EXPECT_TRUE(shown) << opened;
  return shown ? std::move(run) : nullptr;
}

std::unique_ptr<ProgramRun> ClipDragOut::receiver(const XDisplay& display, const char* x, const char* y,
                                                  const char* name) {
  auto probe = std::make_unique<ProgramRun>(
      std::vector<std::string>{WRENQUILL_DROP_TARGET_PROBE, x, y, "copy"},
      testing::Environment{{"DISPLAY", display.name()}, {"NO_AT_BRIDGE", "1"}}, output_, name);
  EXPECT_TRUE(in_time([&] {
    auto shown = display.find_window("Drop target probe");
    return shown && shown->viewable;
  }));
  return probe;
}

bool ClipDragOut::drag_onto(const XDisplay& display, ProgramRun& probe, int pill, int x, int y, bool by_edge,
                            const std::string& shot, std::optional<HeldUp> held_up) {
  const fs::path still = output_ / ("still-" + shot);
  EXPECT_TRUE(display.screenshot(still));
  const std::string ground = XDisplay::pixel(still, x, y);
  const auto drops = [&] {
    size_t count = 0;
    for (size_t at = probe.stdout_text().find("done"); at != std::string::npos;
         at = probe.stdout_text().find("done", at + 1))
      ++count;
    return count;
  };
  const size_t before = drops();
  // The receiver says on standard error each time it has answered the drag
  // over it. A drag let go before the answer reached the program drops
  // nothing, as it would for a user who let go that soon; the page may also
  // start the drag late, where it begins under the pointer and hears of the
  // receiver at the next move. So the pointer stays over the receiver,
  // stirring by a pixel, until the receiver has answered.
  const auto answers = [&] {
    const std::string said = probe.stderr_text();
    size_t count = 0;
    for (size_t at = said.find("answered\n"); at != std::string::npos; at = said.find("answered\n", at + 1))
      ++count;
    return count;
  };
  const size_t answered = answers();
  const auto at_end = [&] {
    int stir = 0;
    EXPECT_TRUE(in_time([&] {
      if (answers() > answered) return true;
      testing::xdotool_beside_loop(
          display.name(), {"mousemove", std::to_string(x + 3 + (++stir % 2)), std::to_string(y + 3)});
      return false;
    })) << "the receiver never answered the drag";
    display.screenshot(output_ / shot);
  };
  const int from_x = kPillNames[pill];
  if (!by_edge) {
    testing::drag_pointer(
        display.name(), {.from_x = from_x, .from_y = kBarY, .to_x = x, .to_y = y, .before_release = at_end});
  } else {
    // Out by the main window's right edge, then back onto the receiver.
    if (!held_up) {
      testing::drag_pointer(display.name(),
                            {.from_x = from_x, .from_y = kBarY, .to_x = 1260, .to_y = y, .release = false});
    } else {
      // The carry shows in the page (the library makes room for a new
      // edit above its rows) before the page is held.
      testing::drag_pointer(
          display.name(),
          {.from_x = from_x, .from_y = kBarY, .to_x = from_x + 40, .to_y = kBarY - 40, .release = false});
      const fs::path carried = output_ / ("carried-" + shot);
      EXPECT_TRUE(in_time([&] {
        return display.screenshot(carried) && XDisplay::pixel(carried, 170, 340) == kRowShade;
      })) << carried;
      EXPECT_EQ(::kill(held_up->process, SIGSTOP), 0);
      // The first move the held page is sent stays inside the window; the
      // web view keeps only the latest of the others.
      testing::xdotool_beside_loop(display.name(),
                                   {"mousemove", std::to_string(from_x + 41), std::to_string(kBarY - 41)});
      for (int step = 1; step <= 8; ++step)
        testing::xdotool_beside_loop(
            display.name(), {"mousemove", std::to_string(from_x + 41 + (1260 - from_x - 41) * step / 8),
                             std::to_string(kBarY - 41 + (y - kBarY + 41) * step / 8)});
    }
    for (int step = 1; step <= 8; ++step)
      testing::xdotool_beside_loop(
          display.name(), {"mousemove", std::to_string(1260 + (x - 1260) * step / 8), std::to_string(y)});
    testing::xdotool_beside_loop(display.name(), {"mousemove", std::to_string(x + 3), std::to_string(y + 3)});
    if (held_up) {
      EXPECT_EQ(::kill(held_up->process, SIGCONT), 0);
    }
    at_end();
    testing::xdotool_beside_loop(display.name(), {"mouseup", "1"});
  }
  const bool dropped = testing::eventually([&] { return drops() > before; }, std::chrono::seconds(20));
  const fs::path after = output_ / ("after-" + shot);
  EXPECT_TRUE(in_time([&] { return display.screenshot(after) && XDisplay::pixel(after, x, y) == ground; }))
      << after;
  return dropped;
}

// Each pill once onto a receiver beside the main window (the pointer leaves
// it by its right edge) and once onto one over the main window's stage,
// mapped after it and so above it. The web view hears nothing when the
// pointer moves onto a window above it while the button is held, so that
// carry goes out where it reaches the main window's edge and the pointer
// comes back onto the receiver. A click on the page's head line, where it
// does nothing, comes between two drags: what this proves doesn't hang on a
// drag right after another.
TEST_F(ClipDragOut, EveryPillDraggedOntoAnotherProgramsWindowBesideOrOverTheMainWindowDeliversItsFile) {
  XDisplay display;
  ASSERT_TRUE(display.ok());
  auto run = open_clip_bar(display);
  ASSERT_TRUE(run);

  struct Placement {
    const char* name;
    const char *probe_x, *probe_y;
    int x, y;
    bool by_edge;
  };
  std::vector<std::vector<std::string>> files;
  for (const Placement& placement : {Placement{"beside", "1260", "100", 1410, 250, false},
                                     Placement{"over", "700", "120", 850, 270, true}}) {
    auto probe = receiver(display, placement.probe_x, placement.probe_y, placement.name);
    for (int pill = 0; pill < kPills; ++pill) {
      const std::string shot =
          std::string("onto-receiver-") + placement.name + "-" + std::to_string(pill + 1) + ".png";
      EXPECT_TRUE(drag_onto(display, *probe, pill, placement.x, placement.y, placement.by_edge, shot))
          << placement.name << " pill " << pill + 1 << "\n"
          << run->stderr_text();
      testing::xdotool_beside_loop(display.name(), {"mousemove", "806", "71", "click", "1"});
    }
    files.push_back(delivered(probe->stdout_text()));
    probe->signal(SIGTERM);
    probe->wait_for_exit();
  }
  display.screenshot(output_ / "after-drags.png");
  // Each pill its own file, whole, whichever window took it.
  ASSERT_EQ(files[0].size(), size_t(kPills));
  EXPECT_EQ(std::set(files[0].begin(), files[0].end()).size(), size_t(kPills));
  for (const std::string& file : files[0]) EXPECT_FALSE(file.starts_with("0 ")) << file;
  EXPECT_EQ(files[1], files[0]);
  run->signal(SIGTERM);
  EXPECT_EQ(run->wait_for_exit(), 0);
}

// A busy page takes the pointer's moves late, and the web view keeps only
// the latest of those its page hasn't taken. A pill carried out by the main
// window's edge and back onto a window lying over it then reaches the page
// as moves inside the window only; the window itself saw the pointer leave.
// The page's process is held stopped while the pointer goes out and back.
TEST_F(ClipDragOut, APillCarriedOutByTheEdgeAndBackWhileThePageIsHeldUpDeliversItsFile) {
  XDisplay display;
  ASSERT_TRUE(display.ok());
  auto run = open_clip_bar(display);
  ASSERT_TRUE(run);
  const pid_t page = page_process_of(run->pid());
  ASSERT_GT(page, 0);

  auto probe = receiver(display, "700", "120", "over");
  EXPECT_TRUE(drag_onto(display, *probe, 2, 850, 270, true, "held-up.png", HeldUp{page}))
      << run->stderr_text();
  const std::vector<std::string> files = delivered(probe->stdout_text());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_FALSE(files[0].starts_with("0 ")) << files[0];
  probe->signal(SIGTERM);
  probe->wait_for_exit();
  run->signal(SIGTERM);
  EXPECT_EQ(run->wait_for_exit(), 0);
}

// The system drag takes the button's release; unless the window hands it to
// the web view, the web view counts the button as held and swallows the
// next press, so a second drag in a row never starts. Five drags with
// nothing between them, the pills in turn, each hand over their own pill's
// file.
TEST_F(ClipDragOut, PillsDraggedOutOneRightAfterAnotherEachDeliverTheirFile) {
  constexpr int kDrags = 5;
  XDisplay display;
  ASSERT_TRUE(display.ok());
  auto run = open_clip_bar(display);
  ASSERT_TRUE(run);

  auto probe = receiver(display, "1260", "100", "beside");
  int drops = 0;
  for (int drag = 0; drag < kDrags; ++drag)
    drops += drag_onto(display, *probe, drag % kPills, 1410, 250, false,
                       "in-a-row-" + std::to_string(drag + 1) + ".png");
  EXPECT_EQ(drops, kDrags) << run->stderr_text();
  const std::vector<std::string> files = delivered(probe->stdout_text());
  ASSERT_EQ(files.size(), size_t(kDrags));
  for (int drag = 0; drag < kDrags; ++drag) {
    EXPECT_FALSE(files[drag].starts_with("0 ")) << files[drag];
    EXPECT_EQ(files[drag], files[drag % kPills]) << "drag " << drag + 1;
  }
  EXPECT_EQ(std::set(files.begin(), files.begin() + kPills).size(), size_t(kPills));
  probe->signal(SIGTERM);
  probe->wait_for_exit();
  run->signal(SIGTERM);
  EXPECT_EQ(run->wait_for_exit(), 0);
}

}  // namespace
}  // namespace wq
