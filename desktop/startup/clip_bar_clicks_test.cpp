// Clicks on the clip bar's pills in the real window, with the mouse, as a
// user clicks: the program on a private X server holds a VOD with twelve
// made clips, far more than its bar shows at once, so the bar scrolls
// sideways. Each pill is clicked at the middle of its play button, its
// folder button, its name and its trash button (or Delete pressed after the
// click on its name), and each click must do what it says: the player
// shows the clip's own stretch, the clip's folder is handed to the file
// manager, the pill is picked, the clip goes with its toast. The video is a
// flat colour for every ten seconds, each clip inside a colour of its own,
// so the picture tells where the player is.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/flicks.h"
#include "core/media/testing/media_fixtures.h"
#include "core/store/sqlite.h"
#include "core/testing/proc_scan.h"
#include "core/vods/new_clip_row.h"
#include "desktop/testing/program_fixture.h"
#include "desktop/testing/program_run.h"
#include "desktop/testing/x_display.h"

namespace wq {
namespace {

namespace fs = std::filesystem;
using testing::ProgramRun;
using testing::XDisplay;
using Colour = XDisplay::Picture::Colour;

// Waits for a loaded machine; none is a timing assert.
bool in_time(const std::function<bool()>& condition) {
  return testing::eventually(condition, std::chrono::seconds(60));
}

constexpr int kClips = 12;
constexpr double kStep = 10.0;  // seconds of one colour

// The colour of the video's n-th stretch of ten seconds: the digits of n in
// base three as its red, green and blue, so that any two differ by half the
// range in some channel. The first stretch, before every clip, is black.
Colour stretch_colour(int n) {
  return {127 * (n % 3) + (n % 3) / 2, 127 * (n / 3 % 3) + (n / 3 % 3) / 2,
          127 * (n / 9 % 3) + (n / 9 % 3) / 2};
}

// Clip k lies in the video's stretch k + 1.
double clip_start(int k) {
  return kStep * (k + 1) + 2.0;
}

int channel_distance(const Colour& a, const Colour& b) {
  return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

std::string colour_text(const Colour& colour) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", colour.r, colour.g, colour.b);
  return text;
}

// The 1200 x 800 window's light theme: the bar is the surface colour, a
// pill the page's, a toast the text colour.
constexpr Colour kSurface{255, 255, 255};
constexpr Colour kPillGround{0xF4, 0xF4, 0xF2};
constexpr int kWindowWidth = 1200;
constexpr int kWindowHeight = 800;
// The middle of the player's picture; somewhere harmless to rest the pointer.
constexpr int kPictureX = 776, kPictureY = 268;
constexpr int kRestX = 806, kRestY = 71;

// A pill as the screen shows it: from its left edge to just past its right one.
struct Pill {
  int left = 0, right = 0;
};

// Where the bar's pills are: the row through their middles and the pills
// wholly in view, left to right. Read from a screenshot: a pill is a run of
// the pill colour with the bar's surface on both sides in the rows above its
// text; through its middle it runs unbroken (its text and icons are never
// the surface colour) between gaps of the surface.
struct BarView {
  int middle = 0;
  std::vector<Pill> pills;
};

bool pill_ground_row(const XDisplay::Picture& shot, int y) {
  for (int x = 0; x + 4 < kWindowWidth;) {
    if (!(shot.at(x, y) == kPillGround)) {
      ++x;
      continue;
    }
    int end = x;
    while (end < kWindowWidth && shot.at(end, y) == kPillGround) ++end;
    const int length = end - x;
    if (length >= 60 && length <= 300 && shot.at(x - 4, y) == kSurface && shot.at(end + 3, y) == kSurface)
      return true;
    x = end;
  }
  return false;
}

std::optional<BarView> read_bar(const XDisplay::Picture& shot) {
  int top = -1, bottom = -1;
  for (int y = 300; y < kWindowHeight - 60; ++y) {
    if (!pill_ground_row(shot, y)) continue;
    if (top < 0) top = y;
    bottom = y;
  }
  if (top < 0) return std::nullopt;
  BarView view;
  view.middle = (top + bottom + 1) / 2;
  const int y = view.middle;
  for (int x = 0; x < kWindowWidth;) {
    if (shot.at(x, y) == kSurface) {
      ++x;
      continue;
    }
    int end = x;
    while (end < kWindowWidth && !(shot.at(end, y) == kSurface)) ++end;
    const bool whole =
        x >= 3 && end + 3 < kWindowWidth && shot.at(x - 3, y) == kSurface && shot.at(end + 2, y) == kSurface;
    if (whole && end - x >= 100) view.pills.push_back({x, end});
    x = end;
  }
  return view;
}

// The controls of a ready pill, left to right: the play button, the time,
// the name, the folder button and the trash button. The buttons are 20 px
// wide inside the pill's 1 px border, 6 px padding on the left and 4 px on
// the right, 5 px apart; the name is the text after the time's.
struct PillControls {
  int play = 0, name = 0, folder = 0, trash = 0;
};

PillControls controls_of(const XDisplay::Picture& shot, int y, const Pill& pill) {
  PillControls controls;
  controls.play = pill.left + 17;
  controls.trash = pill.right - 15;
  controls.folder = pill.right - 40;
  // The time's text starts after the play button; it ends where four pixels
  // of the pill's ground come in a row.
  int x = pill.left + 34;
  const auto ground_from = [&](int from) {
    for (int i = 0; i < 4; ++i)
      if (!(shot.at(from + i, y) == kPillGround)) return false;
    return true;
  };
  while (x < pill.right && !ground_from(x)) ++x;
  while (x < pill.right && shot.at(x, y) == kPillGround) ++x;
  const int name_start = x;
  int name_end = pill.right - 51;
  while (name_end > name_start && shot.at(name_end, y) == kPillGround) --name_end;
  controls.name = (name_start + name_end) / 2;
  return controls;
}

// Whether a toast is up: the bottom of the window, where toasts stand, holds
// a run of the toast's dark ground.
bool toast_shown(const XDisplay::Picture& shot) {
  for (int y = kWindowHeight - 52; y < kWindowHeight - 22; y += 3) {
    int dark = 0;
    for (int x = 400; x < 800; ++x) {
      const Colour c = shot.at(x, y);
      if (c.r < 90 && c.g < 90 && c.b < 90) ++dark;
    }
    if (dark > 120) return true;
  }
  return false;
}

class ClipBarClicks : public testing::ProgramFixture {
 protected:
  ClipBarClicks() : ProgramFixture("wq-clip-clicks-", WRENQUILL_PROGRAM, WRENQUILL_TEST_OUTPUT) {}

  void SetUp() override {
    ProgramFixture::SetUp();
    place_speech_model();
    place_folder_opener();
  }

  fs::path library_file() const { return config_dir() / "library.sqlite"; }
  fs::path opened_folders() const { return home_ / "opened-folders.txt"; }

  // The desktop's opener of folders: a handler of inode/directory that notes
  // each folder it is handed, which is what "Show in folder" falls back on
  // without a file manager's own service.
  void place_folder_opener() const {
    const fs::path script = home_ / "open-folder";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened_folders().string() << "'\n";
    fs::permissions(script, fs::perms::owner_all);
    fs::create_directories(home_ / "data" / "applications");
    std::ofstream(home_ / "data" / "applications" / "wq-open-folder.desktop")
        << "[Desktop Entry]\nType=Application\nName=Folder note\nExec=" << script.string()
        << " %u\nMimeType=inode/directory;\nNoDisplay=true\n";
    fs::create_directories(home_ / "config");
    std::ofstream(home_ / "config" / "mimeapps.list")
        << "[Default Applications]\ninode/directory=wq-open-folder.desktop\n";
  }

  // The program's environment for the clicks: no sound device, the session
  // bus out of reach (so "Show in folder" goes to the opener above).
  testing::Environment run_environment() const {
    return {{"SDL_AUDIODRIVER", "dummy"},
            {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home_ / "no-bus").string()}};
  }

  // A library holding the video as a VOD (handed to the running program as a
  // file manager would) and, written while the program was stopped, its
  // clips in bar order; answers their ids.
  std::vector<int64_t> make_library(const XDisplay& display, const fs::path& video) {
    {
      auto run = start(&display, "add", {}, run_environment());
      auto window = wait_for_main_window(display, *run);
      EXPECT_TRUE(window && window->viewable) << run->stderr_text();
      auto second = start(&display, "hand-over", {}, run_environment(), {video.string()});
      EXPECT_EQ(second->wait_for_exit(), 0) << second->stderr_text();
      auto library = sql::Connection::open(library_file(), sql::OpenMode::read_only);
      EXPECT_TRUE(library) << library.error().text();
      if (!library) return {};
      EXPECT_TRUE(in_time([&] {
        auto found = library->query_int64("SELECT count(*) FROM vods WHERE source_path = ?1", video.string());
        return found && found->value_or(0) == 1;
      })) << run->stderr_text();
      run->signal(SIGTERM);
      EXPECT_EQ(run->wait_for_exit(), 0);
    }
    auto library = sql::Connection::open(library_file(), sql::OpenMode::read_write_create);
    EXPECT_TRUE(library) << library.error().text();
    if (!library) return {};
    auto vod = library->query_int64("SELECT id FROM vods WHERE source_path = ?1", video.string());
    auto owner = vod && *vod ? library->query_int64("SELECT id FROM clips WHERE whole_of = ?1", **vod) : vod;
    EXPECT_TRUE(owner && *owner);
    if (!owner || !*owner) return {};
    std::vector<int64_t> ids;
    for (int k = 0; k < kClips; ++k) {
      // Long names, as a user's own are: a pill is as wide as the bar lets it.
      auto clip =
          new_clip_row(*library, "The bell rings over the harbour, take " + std::to_string(k + 1), **owner);
      EXPECT_TRUE(clip) << clip.error().text();
      if (!clip) return {};
      EXPECT_TRUE(library->run(
          "INSERT INTO items (clip_id, position, kind, vod_id, start, end, struck, title) VALUES (?1, 0, "
          "'piece', ?2, ?3, ?4, '[]', '')",
          *clip, **vod, flicks_from_seconds(clip_start(k)), flicks_from_seconds(clip_start(k) + 4.0)));
      ids.push_back(*clip);
    }
    return ids;
  }

  int64_t count(const std::string& sql, int64_t id) const {
    auto library = sql::Connection::open(library_file(), sql::OpenMode::read_only);
    if (!library) return -1;
    auto found = library->query_int64(sql, id);
    return found && *found ? **found : -1;
  }

  std::string opened() const {
    std::ifstream in(opened_folders());
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  void click(const XDisplay& display, int x, int y) const {
    testing::run_and_read(
        {"/usr/bin/xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1"},
        {{"DISPLAY", display.name()}});
  }
  void xdotool(const XDisplay& display, const std::vector<std::string>& arguments) const {
    std::vector<std::string> argv = arguments;
    argv.insert(argv.begin(), "/usr/bin/xdotool");
    testing::run_and_read(argv, {{"DISPLAY", display.name()}});
  }

  // A screenshot, kept under `name`, and what it shows.
  std::optional<XDisplay::Picture> look(const XDisplay& display, const std::string& name) const {
    const fs::path png = output_ / name;
    if (!display.screenshot(png)) return std::nullopt;
    return XDisplay::picture(png);
  }

  // The bar once it shows the same pills on two screenshots in a row (a
  // scroll has come to rest, a removed pill has gone).
  std::optional<BarView> settled_bar(const XDisplay& display, const std::string& name) const {
    std::optional<BarView> last, view;
    in_time([&] {
      auto shot = look(display, name);
      view = shot ? read_bar(*shot) : std::nullopt;
      const bool same =
          view && last && view->middle == last->middle && view->pills.size() == last->pills.size() &&
          std::equal(view->pills.begin(), view->pills.end(), last->pills.begin(),
                     [](const Pill& a, const Pill& b) { return a.left == b.left && a.right == b.right; });
      last = view;
      return same;
    });
    return view;
  }
};

// Twelve clips on the bar; in turn the first and the last left, with the
// bar scrolled to its start or to its end, each pill's play button, folder
// button and name are clicked at their middles, then its trash button, or
// Delete is pressed after the click on its name.
TEST_F(ClipBarClicks, EveryClickOnAPillOfAnOverflowingBarDoesWhatItsControlSays) {
  XDisplay display;
  ASSERT_TRUE(display.ok());
  std::string inputs;
  for (int n = 0; n <= kClips; ++n) {
    const Colour c = stretch_colour(n);
    inputs +=
        "color=c=" + colour_text(c).replace(0, 1, "0x") + ":s=320x180:r=25:d=10[v" + std::to_string(n) + "];";
  }
  for (int n = 0; n <= kClips; ++n) inputs += "[v" + std::to_string(n) + "]";
  inputs += "concat=n=" + std::to_string(kClips + 1) + ":v=1:a=0[v]";
  const fs::path video =
      testing::make_media(home_ / "Colour steps.mp4",
                          {"-filter_complex", inputs, "-f", "lavfi", "-i",
                           "sine=duration=" + std::to_string(int(kStep) * (kClips + 1)), "-map", "[v]",
                           "-map", "0:a", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"});
  std::vector<int64_t> ids = make_library(display, video);
  ASSERT_EQ(ids.size(), size_t(kClips));

  auto run = start(&display, "clicks", {}, run_environment());
  auto window = wait_for_main_window(display, *run);
  ASSERT_TRUE(window && window->viewable) << run->stderr_text();
  // The program makes the clips' files as it starts, one FFmpeg after
  // another: at a load of four times the cores twelve cuts take minutes.
  ASSERT_TRUE(testing::eventually(
      [&] {
        return count("SELECT count(*) FROM renders WHERE status = 'ready' AND clip_id >= ?1", ids.front()) ==
               kClips;
      },
      std::chrono::minutes(5)))
      << run->stderr_text();
  // The VOD's row is the library's first; its view shows the clip bar. A
  // click a busy page missed is clicked again, after a long wait.
  std::optional<BarView> bar;
  ASSERT_TRUE(in_time([&] {
    click(display, 170, 180);
    return testing::eventually(
        [&] {
          auto shot = look(display, "clip-bar.png");
          bar = shot ? read_bar(*shot) : std::nullopt;
          return bar && !bar->pills.empty();
        },
        std::chrono::seconds(20));
  })) << "no clip bar, see clip-bar.png";
  const std::optional<XDisplay::Picture> first_look = look(display, "before-clicks.png");
  ASSERT_TRUE(first_look);
  ASSERT_FALSE(toast_shown(*first_look));
  // Far more pills than the bar shows at once.
  ASSERT_LE(bar->pills.size(), size_t(kClips / 3)) << "see clip-bar.png";

  std::vector<int> left(kClips);  // the clips still on the bar, by index
  for (int k = 0; k < kClips; ++k) left[k] = k;
  for (int turn = 0; turn < kClips; ++turn) {
    const bool last = turn % 2 == 1;
    const int k = last ? left.back() : left.front();
    const std::string step = "pill-" + std::to_string(k + 1);
    SCOPED_TRACE(step + (last ? ", the last on the bar" : ", the first on the bar"));
    // The bar scrolled to the end that holds the pill, by the wheel over it.
    xdotool(display, {"mousemove", "700", std::to_string(bar->middle)});
    xdotool(display, {"click", "--repeat", "40", "--delay", "10", last ? "5" : "4"});
    xdotool(display, {"mousemove", std::to_string(kRestX), std::to_string(kRestY)});
    auto shown = [&](const std::string& name) {
      bar = settled_bar(display, name);
      return bar && !bar->pills.empty();
    };
    ASSERT_TRUE(shown(step + "-scrolled.png"));
    auto geometry = [&](const std::string& name) {
      auto shot = XDisplay::picture(output_ / name);
      const Pill pill = last ? bar->pills.back() : bar->pills.front();
      return controls_of(*shot, bar->middle, pill);
    };
    const PillControls controls = geometry(step + "-scrolled.png");
    const int y = bar->middle;

    // Play: the picture shows the clip's own colour.
    click(display, controls.play, y);
    const Colour wanted = stretch_colour(k + 1);
    Colour seen;
    ASSERT_TRUE(in_time([&] {
      auto shot = look(display, step + "-played.png");
      if (!shot) return false;
      seen = shot->at(kPictureX, kPictureY);
      return channel_distance(seen, wanted) < 40;
    })) << "the play button at "
        << controls.play << "," << y << ": the picture is " << colour_text(seen) << ", not "
        << colour_text(wanted);

    // Show in folder: the clip's folder goes to the opener.
    const std::string folder = "/clips/" + std::to_string(ids[k]);
    click(display, controls.folder, y);
    ASSERT_TRUE(in_time([&] { return opened().find(folder + "\n") != std::string::npos; }))
        << "the folder button at " << controls.folder << "," << y << " opened: " << opened();

    // The name: the pill is picked (its ground takes the pick's tint).
    click(display, controls.name, y);
    ASSERT_TRUE(in_time([&] {
      auto shot = look(display, step + "-picked.png");
      return shot && !(shot->at((last ? bar->pills.back() : bar->pills.front()).left + 3, y) == kPillGround);
    })) << "the name at "
        << controls.name << "," << y;

    // Gone with its toast: by the trash button, or by Delete after the click
    // on its name. The last toast has gone by now, or is waited out.
    ASSERT_TRUE(in_time([&] {
      auto shot = look(display, step + "-before-removal.png");
      return shot && !toast_shown(*shot);
    }));
    // Picking a pill moves none of its controls.
    if (turn % 4 < 2)
      xdotool(display, {"key", "Delete"});
    else
      click(display, controls.trash, y);
    ASSERT_TRUE(in_time([&] { return count("SELECT count(*) FROM clips WHERE id = ?1", ids[k]) == 0; }))
        << (turn % 4 < 2 ? "Delete" : "the trash button") << " left the clip";
    ASSERT_TRUE(in_time([&] {
      auto shot = look(display, step + "-removed.png");
      return shot && toast_shown(*shot);
    })) << "no toast";
    left.erase(std::find(left.begin(), left.end(), k));
  }
  run->signal(SIGTERM);
  EXPECT_EQ(run->wait_for_exit(), 0);
}

}  // namespace
}  // namespace wq
