// The player's openings in the real program, in its real window on a
// private X server, driven over the command channel as the page drives it:
// what the screen shows after an opening, read back from the display.

#include <gtest/gtest.h>
#include <signal.h>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/base/flicks.h"
#include "core/fetch/testing/ytdlp_fixture.h"
#include "core/footage/footage_key.h"
#include "core/media/testing/media_fixtures.h"
#include "core/store/library_db.h"
#include "core/store/paths.h"
#include "core/testing/fixture_http_server.h"
#include "core/testing/scoped_env.h"
#include "core/vods/new_clip_row.h"
#include "core/vods/vod_info.h"
#include "core/vods/vod_rows.h"
#include "desktop/testing/program_channel.h"
#include "desktop/testing/program_fixture.h"
#include "desktop/testing/x_display.h"
#include "player/testing/coded_media.h"

namespace wq {
namespace {

namespace fs = std::filesystem;
using testing::ProgramChannel;
using testing::XDisplay;

class OpeningProgramTest : public testing::ProgramFixture {
 protected:
  OpeningProgramTest() : ProgramFixture("wq-opening-", WRENQUILL_DRIVEN_PROGRAM, WRENQUILL_TEST_OUTPUT) {}

  // The program in its window on a display, with its command channel.
  struct ShownProgram {
    std::unique_ptr<testing::ProgramRun> run;
    std::optional<ProgramChannel> channel;
  };
  void show_program(const XDisplay& display, ShownProgram& shown) {
    ASSERT_TRUE(display.ok());
    shown.run = start(&display, "program");
    auto window = wait_for_main_window(display, *shown.run);
    ASSERT_TRUE(window && window->viewable) << shown.run->stderr_text();
    shown.channel = ProgramChannel::of(*shown.run, config_dir());
    ASSERT_TRUE(shown.channel) << shown.run->stderr_text();
  }

  fs::path library_root() const { return data_dir(); }
  LibraryDb made_library() const {
    const LibraryPaths paths{config_dir(), library_root(), std::nullopt};
    fs::create_directories(paths.app_data_dir);
    fs::create_directories(paths.root);
    auto library = open_library(paths);
    EXPECT_TRUE(library) << library.error().text();
    return std::move(library).value();
  }

  // A VOD of `platform` lasting `seconds`; a local one plays `file`.
  static std::int64_t add_vod(LibraryDb& library, const std::string& platform, const std::string& id,
                              double seconds, const fs::path& file = {}) {
    VodInfo info;
    info.platform = platform;
    info.platform_id = id;
    info.url = "https://example.com/videos/" + id;
    info.title = "Opening " + id;
    info.duration = seconds;
    auto vod = insert_vod(info, library);
    EXPECT_TRUE(vod) << vod.error().text();
    if (!file.empty()) {
      EXPECT_TRUE(library.conn.run("UPDATE vods SET source_path = ?2 WHERE id = ?1", *vod, file.string()));
    }
    return *vod;
  }
  static std::int64_t add_edit(LibraryDb& library,
                               const std::vector<std::tuple<std::int64_t, double, double>>& pieces) {
    auto edit = new_clip_row(library.conn, "Opening edit", std::nullopt);
    EXPECT_TRUE(edit) << edit.error().text();
    int position = 0;
    for (const auto& [vod, from, to] : pieces)
      EXPECT_TRUE(library.conn.run(
          "INSERT INTO items (clip_id, position, kind, vod_id, start, end, struck, title) VALUES (?1, ?2, "
          "'piece', ?3, ?4, ?5, '[]', '')",
          *edit, position++, vod, flicks_from_seconds(from), flicks_from_seconds(to)));
    return *edit;
  }
};

// The grey of a screenshot's pixel "#RRGGBB", or −1.
int grey_of(const std::string& hex) {
  if (hex.size() != 7) return -1;
  int channels[3];
  for (int i = 0; i < 3; ++i)
    if (std::from_chars(hex.data() + 1 + 2 * i, hex.data() + 3 + 2 * i, channels[i], 16).ec != std::errc{})
      return -1;
  if (std::abs(channels[0] - channels[1]) > 3 || std::abs(channels[1] - channels[2]) > 3) return -1;
  return channels[1];
}

// The grey the screen shows for coded frame `number` (limited range, drawn
// at full range).
int grey_of_frame(std::int64_t number) {
  return static_cast<int>(std::lround((testing::coded_luma(number) - 16) * 255 / 219));
}

// An opening paused at a time shows the frame of that time on the screen,
// whatever the opening does after its player was made: probing the other
// files of an edit, or of footage, while the player's thread presents its
// first picture. Edits of one, two and six files and a VOD played from its
// footage; every frame names itself by its brightness, and the frame of
// timeline time t is frame 10 t.
TEST_F(OpeningProgramTest, APausedOpeningShowsThePictureAtItsTimeOnTheScreen) {
  place_speech_model();
  constexpr int FILES = 6;
  constexpr double PIECE = 3;
  std::vector<fs::path> files;
  for (int k = 0; k < FILES; ++k)
    files.push_back(testing::make_coded_video(home_ / ("file" + std::to_string(k) + ".mp4"),
                                              {.fps = 10, .seconds = FILES * PIECE, .gop = 10}));
  struct Case {
    std::string name;
    std::string command;
    std::int64_t id = 0;
    double at = 0;
  };
  std::vector<Case> cases;
  {
    LibraryDb library = made_library();
    std::vector<std::int64_t> vods;
    for (int k = 0; k < FILES; ++k)
      vods.push_back(add_vod(library, "local", "file" + std::to_string(k), FILES * PIECE, files[k]));
    // Piece k plays file k over timeline (and file) time [3k, 3k + 3).
    auto edit_of = [&](int count) {
      std::vector<std::tuple<std::int64_t, double, double>> pieces;
      for (int k = 0; k < count; ++k) pieces.emplace_back(vods[k], k * PIECE, (k + 1) * PIECE);
      return add_edit(library, pieces);
    };
    const std::int64_t site = add_vod(library, "vimeo", "site", 8);
    fs::create_directories(footage_dir(library_root()));
    testing::make_coded_video(footage_file_path(library_root(), footage_key(site, 0, 8)),
                              {.fps = 10, .seconds = 8, .gop = 10});
    cases = {{"an edit of one file", "player_open_edit", edit_of(1), 1.3},
             {"an edit of two files", "player_open_edit", edit_of(2), 3.7},
             {"an edit of six files", "player_open_edit", edit_of(6), 16.4},
             {"a VOD from its footage", "player_open", site, 2.3}};
  }

  XDisplay display;
  ShownProgram program;
  ASSERT_NO_FATAL_FAILURE(show_program(display, program));
  auto& run = program.run;
  auto& channel = program.channel;

  // The screen over the page at (40, 40), 320 × 180: the pictures are 16:9 and fill it.
  const nlohmann::json rect = {40, 40, 320, 180};
  const int middle_x = 200, middle_y = 130;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto opened = channel->call(c.command, {{"id", c.id}, {"at", c.at}, {"play", false}});
    ASSERT_EQ(opened.status, 200) << opened.value << run->stderr_text();
    const std::int64_t frame = std::llround(c.at * 10);
    const int wanted = grey_of_frame(frame);
    const fs::path shot = output_ / ("opened-" + std::to_string(frame) + ".png");
    // What the screen holds is drawn when it is placed; the page may hide it
    // meanwhile, so each look places it again.
    int seen = -1;
    const bool shows = testing::eventually(
        [&] {
          channel->call("set_screen", {{"rect", rect}, {"under", false}, {"view", {1200, 800}}});
          if (!display.screenshot(shot)) return false;
          seen = grey_of(XDisplay::pixel(shot, middle_x, middle_y));
          return std::abs(seen - wanted) <= 3;
        },
        std::chrono::seconds(30));
    EXPECT_TRUE(shows) << "frame " << frame << " is grey " << wanted << ", the screen shows " << seen
                       << "; see " << shot;
    ASSERT_EQ(channel->call("player_close").status, 200);
  }
  run->signal(SIGTERM);
  EXPECT_EQ(run->wait_for_exit(), 0);
}

// A stand-in for the program's FFmpeg in its bin folder: the real one,
// except that a run reading a file of the library's media folder (the
// probe of a video that arrived) waits while the file "hold" lies beside
// it, after leaving the file "probing" there.
fs::path hold_probes_of_media(const fs::path& bin, const fs::path& media) {
  fs::create_directories(bin);
  const fs::path script = bin / "ffmpeg";
  std::ofstream(script) << "#!/bin/sh\n"
                           "previous=''\n"
                           "for arg in \"$@\"; do\n"
                           "  if [ \"$previous\" = -i ]; then\n"
                           "    case \"$arg\" in '"
                        << media.string()
                        << "'/*) held=1 ;; esac\n"
                           "  fi\n"
                           "  previous=\"$arg\"\n"
                           "done\n"
                           "if [ -n \"$held\" ]; then\n"
                           "  touch '"
                        << (bin / "probing").string()
                        << "'\n"
                           "  while [ -e '"
                        << (bin / "hold").string()
                        << "' ]; do sleep 0.02; done\n"
                           "fi\n"
                           "exec /usr/bin/ffmpeg \"$@\"\n";
  fs::permissions(script, fs::perms::owner_all);
  return script;
}

// A VOD of another site open from its footage gets its video: the video is
// probed before the player is given it, off the main thread, so that a
// step or a seek on the main thread never waits for FFmpeg to probe it.
// Here the probe waits until the test lets it go: the transport answers
// meanwhile, and once the probe is through the player plays the video.
TEST_F(OpeningProgramTest, TheTransportAnswersWhileAnArrivedVideoIsProbed) {
  place_speech_model();
  testing::ScopedNoProxy no_proxy;
  testing::FixtureHttpServer server;
  // Its index first: the stand-in copies it over HTTP without seeking.
  testing::make_media(home_ / "video.mp4",
                      {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=2", "-f", "lavfi", "-i",
                       "sine=frequency=440:duration=2", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
                       "yuv420p", "-c:a", "aac", "-shortest", "-movflags", "+faststart"});
  server.route("/video.mp4", testing::FixtureResponse::file(home_ / "video.mp4"));
  const fs::path bin = bin_dir(library_root());
  testing::stand_in_ytdlp(bin, testing::copying_ytdlp_script(server.url("/video.mp4"), "    pass"));
  hold_probes_of_media(bin, media_dir(library_root()));
  std::int64_t vod = 0;
  {
    LibraryDb library = made_library();
    vod = add_vod(library, "generic", "arriving", 2);
    EXPECT_TRUE(library.conn.run("UPDATE vods SET url = ?2 WHERE id = ?1", vod, server.url("/watch")));
  }

  XDisplay display;
  ShownProgram program;
  ASSERT_NO_FATAL_FAILURE(show_program(display, program));
  auto& run = program.run;
  auto& channel = program.channel;
  const auto opened = channel->call("player_open", {{"id", vod}, {"at", 0}, {"play", false}});
  ASSERT_EQ(opened.status, 200) << opened.value << run->stderr_text();
  EXPECT_EQ(opened.value["fps"], nullptr) << "no footage yet: black";

  std::ofstream(bin / "hold").close();
  ASSERT_EQ(channel->call("keep_video", {{"id", vod}, {"height", 1080}}).status, 200);
  ASSERT_TRUE(testing::eventually([&] { return fs::exists(bin / "probing"); }, std::chrono::seconds(120)))
      << "the arrived video was never probed\n"
      << run->stderr_text();
  const auto stepped = channel->call("player_step", {{"frames", 1}}, std::chrono::seconds(20));
  const auto sought =
      channel->call("player_seek", {{"time", 1.0}, {"play", false}}, std::chrono::seconds(20));
  fs::remove(bin / "hold");
  EXPECT_EQ(stepped.status, 200) << "the step waited for the probe: " << stepped.value;
  EXPECT_EQ(sought.status, 200) << "the seek waited for the probe: " << sought.value;

  // The video plays once probed: its picture (FFmpeg's colourful test
  // pattern) shows where the page would place the screen.
  const nlohmann::json rect = {40, 40, 320, 240};
  const fs::path shot = output_ / "arrived.png";
  const bool colourful = testing::eventually(
      [&] {
        channel->call("player_seek", {{"time", 1.0}, {"play", false}});
        channel->call("set_screen", {{"rect", rect}, {"under", false}, {"view", {1200, 800}}});
        if (!display.screenshot(shot)) return false;
        for (int x = 60; x < 360; x += 30)
          if (grey_of(XDisplay::pixel(shot, x, 160)) < 0) return true;
        return false;
      },
      std::chrono::seconds(60));
  EXPECT_TRUE(colourful) << "the arrived video doesn't show; see " << shot;
  run->signal(SIGTERM);
  EXPECT_EQ(run->wait_for_exit(), 0);
}

}  // namespace
}  // namespace wq
