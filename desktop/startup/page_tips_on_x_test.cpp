// The real program's window on a private X server, where the system draws
// what the page can't: tooltips and message boxes. A pointer resting on a
// control shows the page's own tooltip and maps no window of the web view's
// (its tooltips are windows of their own, laid over the toast bar and over a
// message box the click opened); in the dark theme the remove question is
// dark too.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/settings/settings.h"
#include "core/settings/settings_commands.h"
#include "core/store/library_db.h"
#include "core/store/paths.h"
#include "core/vods/vod_info.h"
#include "core/vods/vod_rows.h"
#include "desktop/testing/program_fixture.h"
#include "desktop/testing/program_run.h"
#include "desktop/testing/x_display.h"

namespace wq {
namespace {

namespace fs = std::filesystem;
using testing::XDisplay;

bool eventually(const std::function<bool()>& condition) {
  return testing::eventually(condition, std::chrono::seconds(60));
}

class PageTipsOnX : public testing::ProgramFixture {
 protected:
  PageTipsOnX() : ProgramFixture("wq-page-tips-", WRENQUILL_PROGRAM, WRENQUILL_TEST_OUTPUT) {}

  void xdotool(const XDisplay& display, std::vector<std::string> words) const {
    words.insert(words.begin(), "/usr/bin/xdotool");
    testing::run_and_read(words, {{"DISPLAY", display.name()}});
  }
};

struct MappedWindow {
  std::string id;
  int x = 0, y = 0, width = 0, height = 0;
};

// The top-level windows of a display that are mapped, with where they lie.
std::vector<MappedWindow> mapped_windows(const XDisplay& display) {
  std::vector<MappedWindow> mapped;
  std::istringstream lines(
      testing::run_and_read({"/usr/bin/xwininfo", "-root", "-children"}, {{"DISPLAY", display.name()}}));
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string id;
    if (!(words >> id) || !id.starts_with("0x")) continue;
    const std::string details =
        testing::run_and_read({"/usr/bin/xwininfo", "-id", id}, {{"DISPLAY", display.name()}});
    if (details.find("Map State: IsViewable") == std::string::npos) continue;
    MappedWindow window{id};
    auto number = [&](const std::string& label) {
      const size_t at = details.find(label);
      return at == std::string::npos ? 0 : std::stoi(details.substr(at + label.size()));
    };
    window.x = number("Absolute upper-left X:");
    window.y = number("Absolute upper-left Y:");
    window.width = number("Width:");
    window.height = number("Height:");
    mapped.push_back(window);
  }
  return mapped;
}

std::set<std::string> ids(const std::vector<MappedWindow>& windows) {
  std::set<std::string> out;
  for (const auto& window : windows) out.insert(window.id);
  return out;
}

// The mean of a colour's three channels, 0 to 255.
int brightness(const std::string& hex) {
  const int red = std::stoi(hex.substr(1, 2), nullptr, 16);
  const int green = std::stoi(hex.substr(3, 2), nullptr, 16);
  const int blue = std::stoi(hex.substr(5, 2), nullptr, 16);
  return (red + green + blue) / 3;
}

// The Settings button sits at the right end of the 1200 px window's
// toolbar. Resting the pointer on it draws the page's tooltip below it,
// and the web view maps no tooltip window of its own.
TEST_F(PageTipsOnX, ARestingPointerShowsThePagesTooltipAndNoWindowOfTheWebViews) {
  place_speech_model();
  XDisplay display;
  ASSERT_TRUE(display.ok());
  auto run = start(&display, "tooltip");
  auto window = wait_for_main_window(display, *run);
  ASSERT_TRUE(window && window->viewable) << run->stderr_text();
  const fs::path before = output_ / "before-hover.png", after = output_ / "tooltip.png";
  // The page is in when its library column shows its box to paste links.
  ASSERT_TRUE(eventually([&] {
    return display.screenshot(before) && XDisplay::pixel(before, 20, 400) != XDisplay::pixel(before, 700, 400);
  })) << before;
  const std::set<std::string> windows = ids(mapped_windows(display));

  // Brought there in a few moves at a hand's pace.
  for (const char* x : {"1100", "1140", "1160", "1168", "1171"}) {
    xdotool(display, {"mousemove", "--window", window->id, x, "25"});
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
  }
  // The tooltip's box under the button: the toolbar's light background
  // there turns into the tooltip's border and text.
  EXPECT_TRUE(eventually([&] {
    auto changed = display.screenshot(after) ? XDisplay::difference(before, after, 1100, 44, 96, 30) : std::nullopt;
    return changed && *changed > 0.01;
  })) << "no tooltip under the Settings button; see " << after;
  const auto now = mapped_windows(display);
  EXPECT_EQ(ids(now), windows) << "a window of its own for the tooltip; see " << after;

  run->signal(SIGTERM);
  EXPECT_EQ(run->wait_for_exit(), 0);
}

// The theme setting is dark: the question before removing a VOD (Ctrl+A
// over the library picks its rows, Delete asks) is a dark box, and Keep
// closes it.
TEST_F(PageTipsOnX, TheRemoveQuestionIsDarkInTheDarkTheme) {
  place_speech_model();
  {
    const LibraryPaths paths{config_dir(), data_dir(), std::nullopt};
    fs::create_directories(paths.app_data_dir);
    fs::create_directories(paths.root);
    auto library = open_library(paths);
    ASSERT_TRUE(library) << library.error().text();
    VodInfo info;
    info.platform = "twitch";
    info.title = "Harbour night";
    info.platform_id = "2001";
    info.url = "https://www.twitch.tv/videos/2001";
    ASSERT_TRUE(insert_vod(info, *library));
    Settings settings = default_settings();
    settings.theme = ThemeMode::dark;
    ASSERT_TRUE(set_settings(paths.app_data_dir, settings));
  }
  XDisplay display;
  ASSERT_TRUE(display.ok());
  // The system's theme by name only, as a desktop without a theme of its
  // own has it: the dark one is the page's asking.
  auto run = start(&display, "dark-question", {}, {{"GTK_THEME", std::nullopt}});
  auto window = wait_for_main_window(display, *run);
  ASSERT_TRUE(window && window->viewable) << run->stderr_text();
  const fs::path page = output_ / "dark-page.png", question = output_ / "dark-question.png";
  // The dark page is in when its library shows the VOD's row, whose
  // thumbnail is tinted with the site's colour.
  ASSERT_TRUE(eventually([&] {
    return display.screenshot(page) && brightness(XDisplay::pixel(page, 20, 400)) < 60 &&
           XDisplay::pixel(page, 50, 165) != XDisplay::pixel(page, 50, 600);
  })) << page;
  const std::set<std::string> windows = ids(mapped_windows(display));

  xdotool(display, {"mousemove", "--window", window->id, "170", "600"});
  xdotool(display, {"key", "--window", window->id, "ctrl+a"});
  xdotool(display, {"key", "--window", window->id, "Delete"});
  std::optional<MappedWindow> box;
  ASSERT_TRUE(eventually([&] {
    for (const auto& each : mapped_windows(display))
      if (!windows.contains(each.id) && each.width > 100 && each.height > 60) box = each;
    return box.has_value();
  })) << "no question was asked";
  // Its background, inside its left edge halfway down.
  ASSERT_TRUE(eventually([&] {
    return display.screenshot(question) && brightness(XDisplay::pixel(question, box->x + 6, box->y + box->height / 2)) < 90;
  })) << "the question is light; see " << question;

  // Keep, the left one of the box's two buttons along its foot.
  xdotool(display, {"mousemove", std::to_string(box->x + box->width / 4), std::to_string(box->y + box->height - 14),
                    "click", "1"});
  EXPECT_TRUE(eventually([&] { return ids(mapped_windows(display)) == windows; }));
  run->signal(SIGTERM);
  EXPECT_EQ(run->wait_for_exit(), 0);
}

}  // namespace
}  // namespace wq
