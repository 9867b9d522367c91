// End-to-end tests of start-up and exit: the real program in a private X
// server (or with no display), on a temporary home folder.

#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/base/flicks.h"
#include "core/media/testing/media_fixtures.h"
#include "core/store/library_db.h"
#include "core/store/paths.h"
#include "core/store/sqlite.h"
#include "core/vods/new_clip_row.h"
#include "core/vods/vod_info.h"
#include "core/vods/vod_rows.h"
#include "desktop/testing/pointer_drag.h"
#include "desktop/testing/program_fixture.h"
#include "desktop/testing/program_run.h"
#include "desktop/testing/x_display.h"

namespace wq {
namespace {

namespace fs = std::filesystem;
// Waits of a window or a process ending can take long on a loaded machine;
// none is a timing assert.
bool eventually(const std::function<bool()>& condition) {
  return testing::eventually(condition, std::chrono::seconds(60));
}
using testing::ProgramRun;
using testing::XDisplay;

class ProgramTest : public testing::ProgramFixture {
 protected:
  ProgramTest()
      : ProgramFixture("wq-program-", WRENQUILL_PROGRAM, WRENQUILL_TEST_OUTPUT,
                       {{"WRENQUILL_TRACE_EXIT", "1"}}) {}

  // Where the program will find its library, made before it starts.
  LibraryPaths library_paths() const {
    return {config_dir(), home_ / "data" / "app.wrenquill", std::nullopt};
  }
  LibraryDb made_library() const {
    const LibraryPaths paths = library_paths();
    fs::create_directories(paths.app_data_dir);
    fs::create_directories(paths.root);
    auto library = open_library(paths);
    EXPECT_TRUE(library) << library.error().text();
    return std::move(library).value();
  }
};

VodInfo twitch_vod(std::string title, std::string id) {
  VodInfo info;
  info.platform = "twitch";
  info.title = std::move(title);
  info.platform_id = id;
  info.url = "https://www.twitch.tv/videos/" + id;
  return info;
}

// The exit trace's own lines, without their times.
std::vector<std::string> trace_steps(const std::string& stderr_text) {
  std::vector<std::string> steps;
  std::istringstream lines(stderr_text);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.starts_with("exit trace: ")) continue;
    size_t ms = line.find(" ms ");
    if (line.starts_with("exit trace: began at ")) {
      steps.push_back("began");
    } else if (ms != std::string::npos) {
      steps.push_back(line.substr(ms + 4));
    }
  }
  return steps;
}

const std::vector<std::string> kExitSequence = {
    "event loop ended",         "screen closed",
    "library's lock taken",     "clips cut and not pasted deleted",
    "library's writes stopped", "started processes stopped",
    "leftover files deleted",   "quit's work done: the process ends"};

// Whether `steps` holds `wanted` in this order (other lines may come between).
bool in_order(const std::vector<std::string>& steps, const std::vector<std::string>& wanted) {
  size_t at = 0;
  for (const auto& step : steps)
    if (at < wanted.size() && step == wanted[at]) ++at;
  return at == wanted.size();
}

TEST_F(ProgramTest, OpensItsWindowOnThePageAndClosingItRunsTheExitSequence) {
  XDisplay display;
  ASSERT_TRUE(display.ok());
  auto run = start(&display, "first");
  auto window = wait_for_main_window(display, *run);
  ASSERT_TRUE(window && window->viewable) << run->stderr_text();
  EXPECT_EQ(window->width, 1200);
  EXPECT_EQ(window->height, 800);
  // The product's icon, not the system's.
  EXPECT_EQ(display.icon_size(window->id), std::pair(32, 32));

  // The light theme's background, painted by the window and the page alike
  // (left of the setup page's column); a window just shown may not have
  // painted yet (black).
  fs::path shot = output_ / "main-window.png";
  EXPECT_TRUE(eventually([&] {
    return display.screenshot(shot) && XDisplay::pixel(shot, 100, 700) == "#F4F4F2";
  })) << XDisplay::pixel(shot, 100, 700);

  ASSERT_TRUE(display.close_window(window->id));
  EXPECT_EQ(run->wait_for_exit(), 0);
  auto steps = trace_steps(run->stderr_text());
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps.front(), "began");
  EXPECT_TRUE(in_order(steps, {"window close asked for", "window destroyed", "exit asked for"}))
      << run->stderr_text();
  EXPECT_TRUE(std::find(steps.begin(), steps.end(), "screen closed, before the window goes") != steps.end());
  EXPECT_TRUE(in_order(steps, kExitSequence)) << run->stderr_text();
  EXPECT_EQ(steps.back(), "quit's work done: the process ends");
}

// The start trace's steps, without their times.
std::vector<std::string> start_steps(const std::string& stderr_text) {
  std::vector<std::string> steps;
  std::istringstream lines(stderr_text);
  std::string line;
  while (std::getline(lines, line)) {
    size_t ms = line.find(" ms ");
    if (line.starts_with("start trace: ") && !line.starts_with("start trace: began at ") &&
        ms != std::string::npos)
      steps.push_back(line.substr(ms + 4));
  }
  return steps;
}

// What the launch passes do over the whole library (the pictures still
// missing, the VODs no item uses erased) waits for the shown window and then
// still happens; the start trace tells the order.
TEST_F(ProgramTest, TheLaunchPassesWaitForTheShownWindowAndThenRun) {
  place_speech_model();
  int64_t unused = 0, pictureless = 0;
  {
    LibraryDb library = made_library();
    unused = insert_vod(twitch_vod("Unused", "1001"), library).value();
    pictureless = insert_vod(twitch_vod("Without a picture", "1002"), library).value();
    // Its whole clip gone, no item uses the first VOD.
    ASSERT_TRUE(library.conn.run("DELETE FROM items WHERE vod_id = ?1", unused));
  }
  XDisplay display;
  ASSERT_TRUE(display.ok());
  auto run = start(&display, "first", WRENQUILL_PROGRAM, {{"WRENQUILL_TRACE_START", ""}});
  auto window = wait_for_main_window(display, *run);
  ASSERT_TRUE(window && window->viewable) << run->stderr_text();

  auto library = sql::Connection::open(config_dir() / "library.sqlite", sql::OpenMode::read_only);
  ASSERT_TRUE(library) << library.error().text();
  EXPECT_TRUE(eventually([&] {
    auto left = library->query_int64("SELECT count(*) FROM vods WHERE id = ?1", unused);
    auto thumb = library->query_int64("SELECT count(*) FROM vods WHERE id = ?1 AND thumb = ''", pictureless);
    return left && left->value_or(1) == 0 && thumb && thumb->value_or(0) == 1;
  })) << run->stderr_text();
  run->signal(SIGTERM);
  EXPECT_EQ(run->wait_for_exit(), 0);

  const auto steps = start_steps(run->stderr_text());
  ASSERT_FALSE(steps.empty()) << run->stderr_text();
  EXPECT_EQ(steps.front(), "program started");
  // The window is made, and its page starts to load, before the work starts.
  EXPECT_TRUE(in_order(steps, {"program started", "library opened", "app server started", "main window made",
                               "work started", "event loop runs", "call get_settings answered",
                               "call plugin:window|show asked", "window shown", "launch passes started"}))
      << run->stderr_text();
  EXPECT_EQ(std::count(steps.begin(), steps.end(), "launch passes started"), 1) << run->stderr_text();
}

// The start-up tidy goes over every VOD while the window is made: held up
// here by the info file of a VOD without its channel's details, a pipe that
// gives its text only once the window exists. The page's library calls
// wait for the tidy, and the details it fills are in the library file.
TEST_F(ProgramTest, TheStartTidyRunsWhileTheWindowIsMadeAndLibraryCallsWaitForIt) {
  place_speech_model();
  const LibraryPaths paths = library_paths();
  int64_t vod = 0;
  {
    LibraryDb library = made_library();
    vod = insert_vod(twitch_vod("Without its channel's details", "1003"), library).value();
  }
  const fs::path info_file = info_json_path(paths.root, vod);
  fs::create_directories(info_file.parent_path());
  ASSERT_EQ(::mkfifo(info_file.c_str(), 0600), 0);
  auto give_info_file = [&] {
    std::ofstream(info_file)
        << R"({"extractor_key": "TwitchVod", "id": "1003", )"
        << R"("webpage_url": "https://www.twitch.tv/videos/1003", "uploader": "Chan", )"
        << R"("uploader_id": "streamer", "uploader_url": "https://www.twitch.tv/streamer"})";
  };

  XDisplay display;
  ASSERT_TRUE(display.ok());
  auto run = start(&display, "first", WRENQUILL_PROGRAM, {{"WRENQUILL_TRACE_START", ""}});
  auto has_step = [&](const std::string& step) {
    const auto steps = start_steps(run->stderr_text());
    return std::find(steps.begin(), steps.end(), step) != steps.end();
  };
  const bool window_made = eventually([&] { return has_step("main window made"); });
  EXPECT_TRUE(window_made) << run->stderr_text();
  EXPECT_FALSE(has_step("library tidied")) << run->stderr_text();
  EXPECT_FALSE(has_step("call list_vods answered")) << run->stderr_text();
  give_info_file();

  auto window = wait_for_main_window(display, *run);
  ASSERT_TRUE(window && window->viewable) << run->stderr_text();
  EXPECT_TRUE(eventually([&] { return has_step("call list_vods answered"); })) << run->stderr_text();
  auto library = sql::Connection::open(config_dir() / "library.sqlite", sql::OpenMode::read_only);
  ASSERT_TRUE(library) << library.error().text();
  auto login = library->query_text("SELECT channel_login FROM vods WHERE id = ?1", vod);
  ASSERT_TRUE(login) << login.error().text();
  EXPECT_EQ(*login, std::optional<std::string>("streamer"));
  // The launch passes start when the program hears of its window's mapping,
  // which a busy program may take in a while after the screen shows it.
  EXPECT_TRUE(eventually([&] { return has_step("launch passes started"); })) << run->stderr_text();
  run->signal(SIGTERM);
  EXPECT_EQ(run->wait_for_exit(), 0);

  const auto steps = start_steps(run->stderr_text());
  EXPECT_TRUE(in_order(
      steps, {"command layer started", "main window made", "library tidied", "call list_vods answered"}))
      << run->stderr_text();
  EXPECT_TRUE(in_order(steps, {"library tidied", "launch passes started"})) << run->stderr_text();
}

TEST_F(ProgramTest, SecondStartHandsOverItsFileShowsAndFocusesTheFirstAndEnds) {
  XDisplay display;
  ASSERT_TRUE(display.ok());
  auto first = start(&display, "first");
  ASSERT_TRUE(eventually([&] { return display.find_window("Wrenquill").has_value(); }))
      << first->stderr_text();

  const fs::path file = testing::make_media(home_ / "Handed over.wav", {"-f", "lavfi", "-i", "sine=d=2"});
  auto second = start(&display, "second", WRENQUILL_PROGRAM, {}, {file.string()});
  EXPECT_EQ(second->wait_for_exit(), 0) << second->stderr_text();
  auto window = wait_for_main_window(display, *first);
  ASSERT_TRUE(window && window->viewable);
  EXPECT_TRUE(eventually([&] { return display.focused_toplevel() == window->id; }));
  EXPECT_FALSE(first->exit_status().has_value());
  // The second start opened no window of its own.
  EXPECT_EQ(second->stderr_text().find("serving its page"), std::string::npos);

  // The running instance took the file in as a VOD where it lies.
  auto library = sql::Connection::open(config_dir() / "library.sqlite", sql::OpenMode::read_only);
  ASSERT_TRUE(library) << library.error().text();
  EXPECT_TRUE(eventually([&] {
    auto found = library->query_int64("SELECT count(*) FROM vods WHERE source_path = ?1", file.string());
    return found && found->value_or(0) == 1;
  })) << first->stderr_text();
  first->signal(SIGTERM);
  EXPECT_EQ(first->wait_for_exit(), 0);
}

// The page's player in the real web view, whose GStreamer plays the file: a
// video handed over opens with its poster, a click on the poster plays it,
// and the picture keeps changing.
TEST_F(ProgramTest, AHandedOverVideoPlaysInTheWindowWhenItsPosterIsClicked) {
  place_speech_model();
  const fs::path video = testing::make_media(
      home_ / "Window pattern.mp4",
      {"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25:duration=60", "-f", "lavfi", "-i",
       "sine=duration=60", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"});
  XDisplay display;
  ASSERT_TRUE(display.ok());
  auto run = start(&display, "player");
  auto window = wait_for_main_window(display, *run);
  ASSERT_TRUE(window && window->viewable) << run->stderr_text();
  auto second = start(&display, "hand-over", WRENQUILL_PROGRAM, {}, {video.string()});
  EXPECT_EQ(second->wait_for_exit(), 0) << second->stderr_text();

  // In the 1200 x 800 window the main column starts right of the library
  // (340 px and its 12 px strip); under the toolbar and the head line the
  // stage holds a 16:9 frame 352 px high (44% of the window), centred. The
  // native player's screen lies over the stage and is black beside the
  // frame; the page's own video leaves the stage's colour there.
  constexpr int kFrameLeft = 463, kFrameTop = 92, kFrameWidth = 626, kFrameHeight = 352;
  const int middle_x = kFrameLeft + kFrameWidth / 2, middle_y = kFrameTop + kFrameHeight / 2;
  const fs::path poster = output_ / "player-poster.png";
  ASSERT_TRUE(eventually([&] {
    if (!display.screenshot(poster)) return false;
    const std::string beside = XDisplay::pixel(poster, kFrameLeft - 40, middle_y);
    return beside == "#0D0D0C" || beside == "#000000";
  })) << "no stage beside the frame; see "
      << poster << "\n"
      << run->stderr_text();

  // Two grabs a second apart differ inside the frame while it plays; a
  // second pair too, so a picture that merely arrived late doesn't count.
  // A frame that stands still over the first pair (the poster, or a click a
  // busy page missed) is clicked: on the poster a click plays, on a still
  // video too. One that moved and then stalled is playing on a busy machine:
  // a click there would pause it.
  auto changed = [&](const fs::path& a, const fs::path& b) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    if (!display.screenshot(b)) return false;
    auto difference =
        XDisplay::difference(a, b, kFrameLeft + 8, kFrameTop + 8, kFrameWidth - 16, kFrameHeight - 16);
    return difference && *difference > 0.001;
  };
  const fs::path first = output_ / "player-playing-1.png", later = output_ / "player-playing-2.png",
                 last = output_ / "player-playing-3.png";
  ASSERT_TRUE(eventually([&] {
    if (!display.screenshot(first)) return false;
    if (changed(first, later)) return changed(later, last);
    testing::run_and_read({"/usr/bin/xdotool", "mousemove", "--window", window->id, std::to_string(middle_x),
                           std::to_string(middle_y), "click", "1"},
                          {{"DISPLAY", display.name()}});
    return false;
  })) << "the picture doesn't move; see "
      << first << "\n"
      << run->stderr_text();

  run->signal(SIGTERM);
  EXPECT_EQ(run->wait_for_exit(), 0);
}

// The edit view on the native player in the real window: a library holding
// a video and an edit of two of its stretches (made while the program was
// stopped) opens; a click on the edit's row opens the edit view, whose
// picture is the native player's screen over the stage, and a click on the
// picture plays the edit: the picture keeps changing.
TEST_F(ProgramTest, AnEditPlaysOnTheNativePlayerInItsView) {
  place_speech_model();
  const fs::path video = testing::make_media(
      home_ / "Edit pattern.mp4",
      {"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25:duration=30", "-f", "lavfi", "-i",
       "sine=duration=30", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"});
  XDisplay display;
  ASSERT_TRUE(display.ok());
  {
    auto run = start(&display, "add");
    auto window = wait_for_main_window(display, *run);
    ASSERT_TRUE(window && window->viewable) << run->stderr_text();
    auto second = start(&display, "hand-over", WRENQUILL_PROGRAM, {}, {video.string()});
    EXPECT_EQ(second->wait_for_exit(), 0) << second->stderr_text();
    auto library = sql::Connection::open(config_dir() / "library.sqlite", sql::OpenMode::read_only);
    ASSERT_TRUE(library) << library.error().text();
    ASSERT_TRUE(eventually([&] {
      auto found = library->query_int64("SELECT count(*) FROM vods WHERE source_path = ?1", video.string());
      return found && found->value_or(0) == 1;
    })) << run->stderr_text();
    run->signal(SIGTERM);
    ASSERT_EQ(run->wait_for_exit(), 0);
  }
  {
    // A new edit goes to the top of the library: its row is the first.
    auto library = sql::Connection::open(config_dir() / "library.sqlite", sql::OpenMode::read_write_create);
    ASSERT_TRUE(library) << library.error().text();
    auto vod = library->query_int64("SELECT id FROM vods WHERE source_path = ?1", video.string());
    ASSERT_TRUE(vod && *vod);
    auto edit = new_clip_row(*library, "Window edit", std::nullopt);
    ASSERT_TRUE(edit) << edit.error().text();
    for (auto [position, from, to] : {std::tuple{0, 2.0, 12.0}, std::tuple{1, 20.0, 28.0}})
      ASSERT_TRUE(library->run(
          "INSERT INTO items (clip_id, position, kind, vod_id, start, end, struck, title) VALUES (?1, ?2, "
          "'piece', ?3, ?4, ?5, '[]', '')",
          *edit, position, **vod, flicks_from_seconds(from), flicks_from_seconds(to)));
  }
  auto run = start(&display, "edit");
  auto window = wait_for_main_window(display, *run);
  ASSERT_TRUE(window && window->viewable) << run->stderr_text();
  const fs::path page = output_ / "library.png";
  ASSERT_TRUE(
      eventually([&] { return display.screenshot(page) && XDisplay::pixel(page, 600, 400) == "#F4F4F2"; }));

  // The first library row (under the link field), then the picture in the
  // middle of the stage, as in the VOD's view: the frame is about 626 x 352
  // under the head line. Only its middle is compared.
  constexpr int kRowX = 170, kRowY = 180, kMiddleX = 776, kMiddleY = 268, kBox = 200;
  auto click = [&](int x, int y) {
    testing::run_and_read({"/usr/bin/xdotool", "mousemove", "--window", window->id, std::to_string(x),
                           std::to_string(y), "click", "1"},
                          {{"DISPLAY", display.name()}});
  };
  // The stage's picture is the pattern once the edit is open: its colours
  // are far from grey, unlike anything the page draws there.
  auto colourful = [](const std::string& hex) {
    if (hex.size() != 7) return false;
    int channels[3];
    for (int i = 0; i < 3; ++i)
      std::from_chars(hex.data() + 1 + 2 * i, hex.data() + 3 + 2 * i, channels[i], 16);
    return *std::max_element(channels, channels + 3) - *std::min_element(channels, channels + 3) > 80;
  };
  const fs::path opened = output_ / "edit-opened.png";
  // Opening the edit's player takes a while on a loaded machine: the row is
  // clicked again only after a long wait, as a click meanwhile could start
  // the opening over.
  auto picture_shows = [&] {
    if (display.screenshot(opened) && colourful(XDisplay::pixel(opened, kMiddleX, kMiddleY))) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    return false;
  };
  ASSERT_TRUE(testing::eventually(
      [&] {
        if (picture_shows()) return true;
        click(kRowX, kRowY);
        return testing::eventually(picture_shows, std::chrono::seconds(30));
      },
      std::chrono::seconds(150)))
      << "the edit's picture doesn't show; see " << opened << "\n"
      << run->stderr_text();

  // The edit opens paused; a click on the picture plays it. Two pairs of
  // grabs a second apart differ while it plays; a frame that stood still
  // over the first pair is clicked again (a busy page may miss a click).
  auto changed = [&](const fs::path& a, const fs::path& b) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    if (!display.screenshot(b)) return false;
    auto difference = XDisplay::difference(a, b, kMiddleX - kBox / 2, kMiddleY - kBox / 4, kBox, kBox / 2);
    return difference && *difference > 0.001;
  };
  const fs::path first = output_ / "edit-playing-1.png", later = output_ / "edit-playing-2.png",
                 last = output_ / "edit-playing-3.png";
  ASSERT_TRUE(eventually([&] {
    if (!display.screenshot(first)) return false;
    if (changed(first, later)) return changed(later, last);
    click(kMiddleX, kMiddleY);
    return false;
  })) << "the edit's picture doesn't move; see "
      << first << "\n"
      << run->stderr_text();

  run->signal(SIGTERM);
  EXPECT_EQ(run->wait_for_exit(), 0);
}

// Xvfb offers only Mesa's llvmpipe, a software renderer: there WebKit's
// OpenGL compositing compiled each new kind of layer's shaders on the
// processor first, and the Settings dialog showed up to two seconds after
// the click. The page is drawn on the processor instead, and the dialog's
// backdrop covers the window after the click.
TEST_F(ProgramTest, OnASoftwareRendererThePageIsDrawnOnTheProcessorAndSettingsOpens) {
  place_speech_model();
  XDisplay display;
  ASSERT_TRUE(display.ok());
  auto run = start(&display, "settings");
  auto window = wait_for_main_window(display, *run);
  ASSERT_TRUE(window && window->viewable) << run->stderr_text();
  EXPECT_NE(
      run->stderr_text().find("Wrenquill draws its page on the processor: the OpenGL renderer is llvmpipe"),
      std::string::npos)
      << run->stderr_text();

  // The toolbar's Settings button sits at the right end of the 1200 px
  // window; the backdrop (black at 40 % over the light main column) shows
  // below the dialog box. A click that came before the page had its
  // toolbar is given again after a while.
  const fs::path shot = output_ / "settings-open.png";
  auto last_click = std::chrono::steady_clock::now() - std::chrono::hours(1);
  EXPECT_TRUE(eventually([&] {
    if (display.screenshot(shot) && XDisplay::pixel(shot, 1100, 750) == "#929291") return true;
    if (std::chrono::steady_clock::now() - last_click > std::chrono::seconds(10)) {
      testing::run_and_read(
          {"/usr/bin/xdotool", "mousemove", "--window", window->id, "1171", "25", "click", "1"},
          {{"DISPLAY", display.name()}});
      last_click = std::chrono::steady_clock::now();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return false;
  })) << "no dialog over the window; see "
      << shot;

  run->signal(SIGTERM);
  EXPECT_EQ(run->wait_for_exit(), 0);
}

// A right-click where the page has no menu of its own opens no menu of the
// web view's (Back, Forward, Stop, Reload): the library key pressed after it
// reaches the page, where an open menu would take the keys, and once the
// library has gone no new window (a menu) is mapped.
TEST_F(ProgramTest, ARightClickOpensNoMenuOfTheWebView) {
  place_speech_model();
  XDisplay display;
  ASSERT_TRUE(display.ok());
  auto run = start(&display, "context-menu");
  auto window = wait_for_main_window(display, *run);
  ASSERT_TRUE(window && window->viewable) << run->stderr_text();
  const auto xdotool = [&](std::vector<std::string> words) {
    words.insert(words.begin(), "/usr/bin/xdotool");
    testing::run_and_read(words, {{"DISPLAY", display.name()}});
  };
  // The page is in when its library column shows its box to paste links.
  const fs::path before = output_ / "before-right-click.png", after = output_ / "after-right-click.png";
  ASSERT_TRUE(eventually([&] {
    return display.screenshot(before) &&
           XDisplay::pixel(before, 20, 400) != XDisplay::pixel(before, 700, 400);
  })) << before;
  const std::set<std::string> windows = display.mapped_window_ids();

  xdotool({"mousemove", "--window", window->id, "700", "450", "click", "3"});
  xdotool({"key", "--window", window->id, "ctrl+shift+b"});
  EXPECT_TRUE(eventually([&] {
    auto changed =
        display.screenshot(after) ? XDisplay::difference(before, after, 0, 80, 200, 600) : std::nullopt;
    return changed && *changed > 0.02;
  })) << "the library key after the right-click didn't reach the page; see "
      << after;
  EXPECT_EQ(display.mapped_window_ids(), windows) << "a menu opened; see " << after;

  run->signal(SIGTERM);
  EXPECT_EQ(run->wait_for_exit(), 0);
}

// Another program (the drag source probe) drags a video's file: link onto
// the window over XDND: the page's overlay shows while it is over the
// window, and the video becomes a VOD where it lies.
TEST_F(ProgramTest, AVideoDroppedFromAnotherProgramIsAdded) {
  place_speech_model();
  const fs::path video = testing::make_media(home_ / "Dropped in.wav", {"-f", "lavfi", "-i", "sine=d=2"});
  XDisplay display;
  ASSERT_TRUE(display.ok());
  auto run = start(&display, "drop");
  auto window = wait_for_main_window(display, *run);
  ASSERT_TRUE(window && window->viewable) << run->stderr_text();
  // The page is up once its background is painted.
  const fs::path shown = output_ / "before-drop.png";
  ASSERT_TRUE(
      eventually([&] { return display.screenshot(shown) && XDisplay::pixel(shown, 600, 400) == "#F4F4F2"; }));

  gchar* uri = g_filename_to_uri(video.c_str(), nullptr, nullptr);
  ProgramRun probe({WRENQUILL_DRAG_SOURCE_PROBE, "0", "400", std::string(uri) + "\r\n", "-"},
                   {{"DISPLAY", display.name()}, {"NO_AT_BRIDGE", "1"}}, output_, "probe");
  g_free(uri);
  ASSERT_TRUE(eventually([&] {
    auto probe_window = display.find_window("Drag source probe");
    return probe_window && probe_window->viewable;
  }));
  const fs::path over = output_ / "drop-overlay.png";
  // The overlay's soft accent tint covers the window's middle.
  const auto overlay = [&] {
    return display.screenshot(over) && XDisplay::pixel(over, 600, 400) != "#F4F4F2";
  };
  // The action the drag was last told by where it is ("copy" from the
  // window, "none" away from it), as the probe prints them.
  const auto last_told = [&] {
    std::istringstream lines(probe.stdout_text());
    std::string line, last;
    while (std::getline(lines, line)) last = line;
    return last;
  };
  testing::drag_pointer(display.name(),
                        {.from_x = 150, .from_y = 550, .to_x = 600, .to_y = 400, .before_release = [&] {
                           // A page still starting misses the drag's enter: the drag leaves
                           // the window for the probe's own, which takes nothing, and comes
                           // back until the page shows it. The overlay is the page's, which
                           // can lag behind the window reading the drag again as it comes
                           // back, so the button is let go once the drag was also told
                           // since then that the window takes it; else the drag drops
                           // nothing.
                           EXPECT_TRUE(eventually([&] {
                             if (testing::eventually([&] { return last_told() == "copy" && overlay(); },
                                                     std::chrono::seconds(5)))
                               return true;
                             testing::xdotool_beside_loop(display.name(), {"mousemove", "150", "400"});
                             EXPECT_TRUE(eventually([&] { return last_told() != "copy"; }));
                             testing::xdotool_beside_loop(display.name(), {"mousemove", "600", "400"});
                             return false;
                           }));
                         }});

  auto library = sql::Connection::open(config_dir() / "library.sqlite", sql::OpenMode::read_only);
  ASSERT_TRUE(library) << library.error().text();
  EXPECT_TRUE(eventually([&] {
    auto found = library->query_int64("SELECT count(*) FROM vods WHERE source_path = ?1", video.string());
    return found && found->value_or(0) == 1;
  })) << run->stderr_text();
  EXPECT_TRUE(display.screenshot(output_ / "after-drop.png"));
  run->signal(SIGTERM);
  EXPECT_EQ(run->wait_for_exit(), 0);
}

TEST_F(ProgramTest, GarbageLibraryStillOpensTheWindowAndTakesNoLibraryLockAtExit) {
  fs::create_directories(config_dir());
  std::ofstream(config_dir() / "library.sqlite") << std::string(4096, 'x');
  XDisplay display;
  ASSERT_TRUE(display.ok());
  auto run = start(&display, "garbage");
  auto window = wait_for_main_window(display, *run);
  ASSERT_TRUE(window && window->viewable) << run->stderr_text();
  EXPECT_TRUE(display.screenshot(output_ / "problem-window.png"));
  EXPECT_NE(run->stderr_text().find("The library couldn't be opened: open the library at "
                                    "~/config/app.wrenquill/library.sqlite: file is not a database\n"),
            std::string::npos)
      << run->stderr_text();

  ASSERT_TRUE(display.close_window(window->id));
  EXPECT_EQ(run->wait_for_exit(), 0);
  auto steps = trace_steps(run->stderr_text());
  EXPECT_TRUE(in_order(steps, {"event loop ended", "screen closed", "started processes stopped",
                               "leftover files deleted", "quit's work done: the process ends"}));
  EXPECT_TRUE(std::find(steps.begin(), steps.end(), "library's lock taken") == steps.end());
  // The garbage is left as it was.
  EXPECT_EQ(fs::file_size(config_dir() / "library.sqlite"), 4096u);
}

TEST_F(ProgramTest, TryAgainOnTheProblemPageStartsTheProgramAfresh) {
  fs::create_directories(config_dir());
  const fs::path library_file = config_dir() / "library.sqlite";
  std::ofstream(library_file) << std::string(4096, 'x');
  XDisplay display;
  ASSERT_TRUE(display.ok());
  auto run = start(&display, "restart");
  auto first = wait_for_main_window(display, *run);
  ASSERT_TRUE(first && first->viewable) << run->stderr_text();
  // The window shows before its first paint, and a page that hasn't painted
  // takes no clicks yet; the frame's logo in the corner marks it painted.
  auto painted = [&](const fs::path& shot) {
    return eventually(
        [&] { return display.screenshot(shot) && XDisplay::pixel(shot, 357, 84) != "#F4F4F2"; });
  };
  ASSERT_TRUE(painted(output_ / "problem-page.png"));

  // Whatever held the library up is gone; the user clicks the page's top
  // corner and presses "Try again", the first button after it, which asks the
  // shell to restart the program.
  // A page that has painted may still be mounting its buttons, so keys that
  // come too early are pressed again until the exit has been asked for.
  fs::remove(library_file);
  auto exit_asked = [&] {
    auto steps = trace_steps(run->stderr_text());
    return std::find(steps.begin(), steps.end(), "exit asked for") != steps.end();
  };
  ASSERT_TRUE(eventually([&] {
    testing::run_and_read({"/usr/bin/xdotool", "mousemove", "--window", first->id, "10", "10", "click", "1",
                           "key", "Tab", "Return"},
                          {{"DISPLAY", display.name()}});
    return testing::eventually(exit_asked, std::chrono::seconds(10));
  })) << run->stderr_text();

  // The restart starts the program afresh in place of the old one, once the
  // old one's exit sequence has run: the new start opens the library that now
  // opens, and shows a window of its own.
  std::optional<XDisplay::WindowInfo> second;
  auto restarted = [&] {
    auto steps = trace_steps(run->stderr_text());
    if (std::find(steps.begin(), steps.end(), "quit's work done: the process ends") == steps.end())
      return false;
    auto library = sql::Connection::open(library_file, sql::OpenMode::read_only);
    if (!library || !library->query_int64("SELECT count(*) FROM vods")) return false;
    second = display.find_window("Wrenquill");
    return second && second->viewable;
  };
  ASSERT_TRUE(eventually([&] { return restarted() || run->exit_status().has_value(); }))
      << run->stderr_text();
  ASSERT_FALSE(run->exit_status().has_value()) << run->stderr_text();
  EXPECT_TRUE(painted(output_ / "after-restart.png"));
  std::string log = run->stderr_text();
  EXPECT_TRUE(in_order(trace_steps(log), {"exit asked for", "event loop ended", "screen closed",
                                          "quit's work done: the process ends"}))
      << log;
  // "Try again" set nothing aside, and only the first start failed to open
  // the library.
  for (const auto& entry : fs::directory_iterator(config_dir()))
    EXPECT_FALSE(entry.path().filename().string().starts_with("library-broken-")) << entry.path();
  EXPECT_EQ(log.find("couldn't be opened", log.find("quit's work done")), std::string::npos) << log;

  ASSERT_TRUE(display.close_window(second->id));
  EXPECT_EQ(run->wait_for_exit(), 0);
}

TEST_F(ProgramTest, StartedProcessTreesAreGoneAfterExit) {
  struct Case {
    const char* how;
    bool with_display;
  } cases[] = {{"window closed", true}, {"terminated without a display", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    std::optional<XDisplay> display;
    if (c.with_display) display.emplace();
    auto run = start(display ? &*display : nullptr, c.with_display ? "probe-window" : "probe-headless",
                     WRENQUILL_EXIT_PROBE);
    pid_t group = 0;
    ASSERT_TRUE(eventually([&] {
      std::string out = run->stdout_text();
      if (out.find('\n') == std::string::npos) return false;
      group = std::stoi(out);
      return testing::live_processes_in_group(group).size() >= 2;  // sh and both sleeps
    })) << run->stderr_text();

    if (c.with_display) {
      auto window = wait_for_main_window(*display, *run);
      ASSERT_TRUE(window && window->viewable);
      ASSERT_TRUE(display->close_window(window->id));
    } else {
      ASSERT_TRUE(
          eventually([&] { return run->stderr_text().find("serving its page at") != std::string::npos; }));
      // Without a window the page's channel and secret wait in a file only
      // this user can read, gone again after exit.
      fs::path channel_file = config_dir() / "channel.json";
      ASSERT_TRUE(fs::exists(channel_file));
      EXPECT_EQ(fs::status(channel_file).permissions() & fs::perms::all,
                fs::perms::owner_read | fs::perms::owner_write);
      run->signal(SIGTERM);
      EXPECT_EQ(run->wait_for_exit(), 0);
      EXPECT_FALSE(fs::exists(channel_file));
    }
    EXPECT_EQ(run->wait_for_exit(), 0);
    EXPECT_TRUE(eventually([&] { return testing::live_processes_in_group(group).empty(); }));
    EXPECT_TRUE(in_order(trace_steps(run->stderr_text()), kExitSequence));
  }
}

}  // namespace
}  // namespace wq
