// What the real window shows around the native player, read back from a
// private X server while a user's clicks and keys drive the page: the
// caption line over an edit's piece that has no picture, the note that
// there is no sound device, and seek keys typed at once.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/base/flicks.h"
#include "core/media/testing/media_fixtures.h"
#include "core/store/library_db.h"
#include "core/store/paths.h"
#include "core/transcripts/words_json.h"
#include "core/vods/new_clip_row.h"
#include "core/vods/vod_info.h"
#include "core/vods/vod_rows.h"
#include "desktop/testing/program_fixture.h"
#include "desktop/testing/program_run.h"
#include "desktop/testing/x_display.h"

namespace wq {
namespace {

namespace fs = std::filesystem;
using testing::XDisplay;

// Waits for a loaded machine; none is a timing assert.
bool settles(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(60)) {
  return testing::eventually(condition, limit);
}

// The 1200 x 800 window's edit view: the first library row (an edit made
// last is the first), and the stage's 16:9 frame under the edit's head.
constexpr int kRowX = 170, kRowY = 180;
constexpr int kFrameLeft = 463, kFrameTop = 92, kFrameWidth = 626, kFrameHeight = 352;
constexpr int kMiddleX = kFrameLeft + kFrameWidth / 2, kMiddleY = kFrameTop + kFrameHeight / 2;

bool is_navy(const std::string& hex) {
  return hex.size() == 7 && hex[1] < '4' && hex[5] >= '5';
}

class PlayerWindowOnX : public testing::ProgramFixture {
 protected:
  // No sound device, on a machine that has one too.
  PlayerWindowOnX()
      : ProgramFixture("wq-player-window-", WRENQUILL_PROGRAM, WRENQUILL_TEST_OUTPUT,
                       {{"SDL_AUDIODRIVER", "no-such-driver"}}) {}

  LibraryDb made_library() const {
    const LibraryPaths paths{config_dir(), data_dir(), std::nullopt};
    fs::create_directories(paths.app_data_dir);
    fs::create_directories(paths.root);
    auto library = open_library(paths);
    EXPECT_TRUE(library) << library.error().text();
    return std::move(library).value();
  }

  // A local file's VOD, its whole length transcribed.
  static std::int64_t add_local_vod(LibraryDb& library, const fs::path& file, double seconds) {
    VodInfo info;
    info.platform = "local";
    info.platform_id = file.filename().string();
    info.url = file.string();
    info.title = file.stem().string();
    info.duration = seconds;
    auto vod = insert_vod(info, library);
    EXPECT_TRUE(vod) << vod.error().text();
    EXPECT_TRUE(library.conn.run("UPDATE vods SET source_path = ?2, status = 'done' WHERE id = ?1", *vod,
                                 file.string()));
    return *vod;
  }

  // A flat navy picture with a tone, `seconds` long.
  fs::path navy_video(int seconds) const {
    const std::string length = std::to_string(seconds);
    return testing::make_media(
        home_ / "Navy.mp4",
        {"-f", "lavfi", "-i", "color=c=0x203060:size=640x360:rate=25:duration=" + length, "-f", "lavfi", "-i",
         "sine=duration=" + length, "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
  }

  // The program's window, once its page is drawn in the light theme.
  std::optional<XDisplay::WindowInfo> drawn_window(const XDisplay& display, ProgramRun& run) const {
    auto window = wait_for_main_window(display, run);
    if (!window || !window->viewable) return std::nullopt;
    const fs::path page = output_ / "library.png";
    if (!settles([&] { return display.screenshot(page) && XDisplay::pixel(page, 600, 400) == "#F4F4F2"; }))
      return std::nullopt;
    return window;
  }

  // Whether the stage's middle is the navy picture, from a screenshot saved
  // to `shot`; a miss waits a little, as screenshots are slow to take.
  bool navy_on_stage(const XDisplay& display, const fs::path& shot) const {
    if (display.screenshot(shot) && is_navy(XDisplay::pixel(shot, kMiddleX, kMiddleY))) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    return false;
  }

  // The program in its window on `display` with a 20 s navy VOD, opened by
  // its row until its picture shows on the stage; null, the failure told,
  // when it never does.
  std::unique_ptr<ProgramRun> navy_vod_opened(const XDisplay& display) {
    place_speech_model();
    const fs::path video = navy_video(20);
    {
      LibraryDb library = made_library();
      add_local_vod(library, video, 20);
    }
    auto run = start(&display, "vod");
    auto window = drawn_window(display, *run);
    if (!window) {
      ADD_FAILURE() << "the window never showed its page\n" << run->stderr_text();
      return nullptr;
    }
    const fs::path opened = output_ / "vod-opened.png";
    if (!opened_by_row(display, window->id, [&] { return navy_on_stage(display, opened); })) {
      ADD_FAILURE() << "the VOD's picture doesn't show; see " << opened << "\n" << run->stderr_text();
      return nullptr;
    }
    return run;
  }

  // Clicks the first row until `shown` holds. Opening takes long on a loaded
  // machine; the row is clicked again only after a long wait, as a click
  // meanwhile could start it over.
  bool opened_by_row(const XDisplay& display, const std::string& window,
                     const std::function<bool()>& shown) const {
    return testing::eventually(
        [&] {
          if (shown()) return true;
          click(display, window, kRowX, kRowY);
          return testing::eventually(shown, std::chrono::seconds(30));
        },
        std::chrono::seconds(150));
  }

  void click(const XDisplay& display, const std::string& window, int x, int y) const {
    testing::run_and_read({"/usr/bin/xdotool", "mousemove", "--window", window, std::to_string(x),
                           std::to_string(y), "click", "1"},
                          {{"DISPLAY", display.name()}});
  }
  // Typed as on the keyboard, into the window that has the focus: a key
  // sent to a window by name is a synthetic event, which the page may miss.
  void type(const XDisplay& display, const std::string& keys) const {
    testing::run_and_read({"/usr/bin/xdotool", "key", keys}, {{"DISPLAY", display.name()}});
  }
};

// The pixels of the frame's lower half that are near white: a caption's
// letters, since neither the stage nor the pictures here hold any.
int white_pixels_low_in_frame(const XDisplay::Picture& shot) {
  int count = 0;
  for (int y = kMiddleY; y < kFrameTop + kFrameHeight; ++y)
    for (int x = kFrameLeft; x < kFrameLeft + kFrameWidth; ++x) {
      const auto colour = shot.at(x, y);
      if (colour.r > 200 && colour.g > 200 && colour.b > 200) ++count;
    }
  return count;
}

// An edit of a picture's piece and then a sound file's, whose words run
// through it: a seek into the sound's piece shows its words as the caption
// line over the stage, as over a picture.
TEST_F(PlayerWindowOnX, AnEditsSoundOnlyPieceShowsItsCaptionOverTheStage) {
  place_speech_model();
  const fs::path video = navy_video(4);
  const fs::path sound = testing::make_media(home_ / "Radio.wav", {"-f", "lavfi", "-i", "sine=duration=20"});
  {
    LibraryDb library = made_library();
    const std::int64_t pictured = add_local_vod(library, video, 4);
    const std::int64_t heard = add_local_vod(library, sound, 20);
    // A word every half second over the sound's whole length: a caption
    // stands at every moment of its piece.
    std::vector<Word> words;
    std::string text;
    for (int k = 0; k < 38; ++k) {
      words.push_back({" harbour", 0.5 + k * 0.5, 0.9 + k * 0.5});
      text += " harbour";
    }
    ASSERT_TRUE(
        library.conn.run("INSERT INTO segments (vod_id, start, end, text, words) VALUES (?1, ?2, ?3, ?4, ?5)",
                         heard, 0.5, 19.4, text, words_to_json(words)));
    auto edit = new_clip_row(library.conn, "Radio edit", std::nullopt);
    ASSERT_TRUE(edit) << edit.error().text();
    int position = 0;
    for (auto [vod, from, to] : {std::tuple{pictured, 0.0, 2.0}, std::tuple{heard, 0.0, 20.0}})
      ASSERT_TRUE(library.conn.run(
          "INSERT INTO items (clip_id, position, kind, vod_id, start, end, struck, title) VALUES (?1, ?2, "
          "'piece', ?3, ?4, ?5, '[]', '')",
          *edit, position++, vod, flicks_from_seconds(from), flicks_from_seconds(to)));
  }

  XDisplay display;
  ASSERT_TRUE(display.ok());
  auto run = start(&display, "edit");
  auto window = drawn_window(display, *run);
  ASSERT_TRUE(window) << run->stderr_text();

  // The edit opens on its first piece, paused: its navy picture on the stage.
  const fs::path opened = output_ / "edit-opened.png";
  auto navy_shows = [&] { return navy_on_stage(display, opened); };
  ASSERT_TRUE(opened_by_row(display, window->id, navy_shows))
      << "the edit's picture doesn't show; see " << opened << "\n"
      << run->stderr_text();

  // Into the sound's piece, by a seek and by playing on from the picture's
  // piece: the stage is black there, with the piece's words over it.
  auto captioned_without_picture = [&](const std::string& how) {
    const fs::path heard = output_ / ("sound-piece-" + how + ".png");
    int letters = 0;
    std::string middle;
    const bool captioned = settles([&] {
      if (!display.screenshot(heard)) return false;
      auto shot = XDisplay::picture(heard);
      middle = XDisplay::pixel(heard, kMiddleX, kMiddleY);
      if (!shot || is_navy(middle)) return false;
      letters = white_pixels_low_in_frame(*shot);
      return middle == "#000000" && letters > 40;
    });
    EXPECT_TRUE(captioned) << how << ": the stage's middle is " << middle << ", " << letters
                           << " white pixels under it; see " << heard << "\n"
                           << run->stderr_text();
  };
  // Ten seconds on: eight seconds into the sound's piece.
  type(display, "l");
  captioned_without_picture("seeked");
  // Back to the start, and played.
  type(display, "j");
  ASSERT_TRUE(settles(navy_shows)) << "back in the picture's piece; see " << opened;
  type(display, "k");
  captioned_without_picture("played");

  run->signal(SIGTERM);
  EXPECT_EQ(run->wait_for_exit(), 0);
}

// A toast in the light theme lies at the bottom of the window, centred, in
// the text's dark colour: up while the row through its upper part is dark
// across the middle of the window.
bool toast_up(const XDisplay::Picture& shot) {
  constexpr int kToastRow = 750, kFrom = 420, kTo = 780;
  int dark = 0;
  for (int x = kFrom; x < kTo; ++x) {
    const auto colour = shot.at(x, kToastRow);
    if (std::max({colour.r, colour.g, colour.b}) < 60) ++dark;
  }
  return dark > (kTo - kFrom) * 9 / 10;
}

// Without a sound device a VOD plays silently, and the page says so once,
// as a note that goes by itself, not as a failure that stays over the
// transcript until dismissed.
TEST_F(PlayerWindowOnX, TheNoteThatNoSoundDeviceIsThereGoesByItself) {
  place_speech_model();
  const fs::path video = navy_video(4);
  {
    LibraryDb library = made_library();
    add_local_vod(library, video, 4);
  }
  XDisplay display;
  ASSERT_TRUE(display.ok());
  auto run = start(&display, "vod");
  auto window = drawn_window(display, *run);
  ASSERT_TRUE(window) << run->stderr_text();

  // The VOD opens on the native player, whose sound finds no device.
  const fs::path noted = output_ / "sound-note.png";
  auto note_is = [&](bool up) {
    if (!display.screenshot(noted)) return false;
    auto shot = XDisplay::picture(noted);
    return shot && toast_up(*shot) == up;
  };
  ASSERT_TRUE(opened_by_row(display, window->id, [&] { return note_is(true); }))
      << "no note about the sound; see " << noted << "\n"
      << run->stderr_text();
  EXPECT_TRUE(settles([&] { return note_is(false); }, std::chrono::seconds(90)))
      << "the note stays; see " << noted;

  run->signal(SIGTERM);
  EXPECT_EQ(run->wait_for_exit(), 0);
}

// Full screen gives the picture the whole width of the window: the stage
// over the controls is 1200 wide and the 16:9 picture fills it, out to near
// the window's left edge, far outside the frame it has beside the library;
// Escape brings it back into that frame. The page's own pixels tell that it
// has laid itself out so: the stage's dark strip over the picture in full
// screen, the light toolbar there after it.
TEST_F(PlayerWindowOnX, FullScreenSpreadsThePictureOverTheWindowAndEscapeBringsItBack) {
  XDisplay display;
  ASSERT_TRUE(display.ok());
  auto run = navy_vod_opened(display);
  ASSERT_TRUE(run);

  // Left of the frame at the height of its middle, the frame's middle, and
  // the window's top edge.
  constexpr int kOutsideX = 40, kTopY = 3;
  const auto spread = [&](const fs::path& shot, bool full) {
    return settles([&] {
      if (!display.screenshot(shot)) return false;
      const auto picture = XDisplay::picture(shot);
      if (!picture) return false;
      const auto top = picture->at(kMiddleX, kTopY);
      const bool dark_top = std::max({top.r, top.g, top.b}) < 48;
      return dark_top == full && is_navy(XDisplay::pixel(shot, kOutsideX, kMiddleY)) == full &&
             is_navy(XDisplay::pixel(shot, kMiddleX, kMiddleY));
    });
  };
  const fs::path full = output_ / "full-screen.png";
  type(display, "f");
  EXPECT_TRUE(spread(full, true)) << "the picture keeps to its frame in full screen; see " << full << "\n"
                                  << run->stderr_text();
  const fs::path back = output_ / "back-from-full-screen.png";
  type(display, "Escape");
  EXPECT_TRUE(spread(back, false)) << "the picture stays spread out after Escape; see " << back;

  run->signal(SIGTERM);
  EXPECT_EQ(run->wait_for_exit(), 0);
}

// The length of a media file's picture, as ffprobe reads it; -1 when it can't.
double probed_seconds(const fs::path& file) {
  const std::string out =
      testing::run_and_read({"/usr/bin/ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                             "stream=duration", "-of", "csv=p=0", file.string()},
                            {});
  try {
    return std::stod(out);
  } catch (...) {
    return -1;
  }
}

// In, moves on (three seconds by three presses, fifteen frames by fifteen),
// out and clip, typed at once on a VOD paused on the native player: each
// press moves on from where the one before sent the player, before its
// picture came, and the clip is the sum of the moves; so is a highlight's
// place after moves typed with it.
TEST_F(PlayerWindowOnX, MovesTypedAtOnceEachMoveOnAndTheClipHoldsTheirSum) {
  XDisplay display;
  ASSERT_TRUE(display.ok());
  auto run = navy_vod_opened(display);
  ASSERT_TRUE(run);

  // The keys of each clip are typed at once, as a keyboard sends them, on
  // the paused VOD: in, the moves, out, clip. Each clip starts where the
  // one before ended.
  const fs::path clips = data_dir() / "clips";
  std::set<fs::path> seen;
  const auto clip_of = [&](std::vector<std::string> moves) -> std::optional<double> {
    std::vector<std::string> keys{"/usr/bin/xdotool", "key", "i"};
    keys.insert(keys.end(), moves.begin(), moves.end());
    keys.insert(keys.end(), {"o", "c"});
    testing::run_and_read(keys, {{"DISPLAY", display.name()}});
    fs::path made;
    const bool came = settles([&] {
      std::error_code error;
      for (const auto& entry : fs::directory_iterator(clips, error))
        if (entry.path().extension() == ".mp4" && !entry.path().filename().string().starts_with(".") &&
            !seen.contains(entry.path()))
          made = entry.path();
      return !made.empty();
    });
    if (!came) return std::nullopt;
    seen.insert(made);
    return probed_seconds(made);
  };
  const struct {
    const char* moves;
    std::vector<std::string> keys;
    double seconds;
  } cases[] = {
      {"three seconds on", {"shift+Right", "shift+Right", "shift+Right"}, 3.0},
      {"fifteen frames on", std::vector<std::string>(15, "period"), 0.6},
  };
  for (const auto& each : cases) {
    const auto seconds = clip_of(each.keys);
    ASSERT_TRUE(seconds) << each.moves << ": no clip was made\n" << run->stderr_text();
    EXPECT_NEAR(*seconds, each.seconds, 0.02) << each.moves;
  }

  // A highlight typed after two seconds on, at once, lands two seconds past
  // the last clip's end.
  testing::run_and_read({"/usr/bin/xdotool", "key", "shift+Right", "shift+Right", "m"}, {{"DISPLAY", display.name()}});
  LibraryDb library = made_library();
  std::optional<std::string> at;
  ASSERT_TRUE(settles([&] {
    at = library.conn.query_text("SELECT CAST(at AS TEXT) FROM marks WHERE kind = 'highlight'").value_or(std::nullopt);
    return at.has_value();
  })) << "no highlight was made\n"
      << run->stderr_text();
  EXPECT_NEAR(std::stod(*at) / FLICKS, 3.6 + 2.0, 0.02);

  run->signal(SIGTERM);
  EXPECT_EQ(run->wait_for_exit(), 0);
}

// The byte offset of the first picture packet at or after `seconds` in a
// media file, as ffprobe reads it; -1 when it can't.
long packet_offset_at(const fs::path& file, double seconds) {
  const std::string out =
      testing::run_and_read({"/usr/bin/ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                             "packet=pts_time,pos", "-of", "csv=p=0", file.string()},
                            {});
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    const auto comma = line.find(',');
    if (comma == std::string::npos) continue;
    try {
      if (std::stod(line.substr(0, comma)) >= seconds) return std::stol(line.substr(comma + 1));
    } catch (...) {
    }
  }
  return -1;
}

// The timeline's playhead on a screenshot: the x of the first near-black
// pixel along a row of the timeline that only the playhead crosses; -1
// when none is there.
int playhead_x(const XDisplay::Picture& shot, int from_x, int to_x, int y) {
  for (int x = from_x; x <= to_x; ++x) {
    const auto colour = shot.at(x, y);
    if (std::max({colour.r, colour.g, colour.b}) < 48) return x;
  }
  return -1;
}

// A 10 s file cut short, its data ending at 2 s while its container still
// says 10 s: a click on the timeline past the data sends the playhead
// there, and playing runs the playhead on past where the pictures end, as
// the clock does, rather than leaving it on the last picture's time.
TEST_F(PlayerWindowOnX, APlayheadMovesOnPastTheEndOfAFileCutShort) {
  place_speech_model();
  const fs::path whole = testing::make_media(
      home_ / "Whole.mp4", {"-f", "lavfi", "-i", "color=c=0x203060:size=640x360:rate=25:duration=10", "-f", "lavfi",
                            "-i", "sine=duration=10", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac",
                            "-shortest", "-movflags", "+faststart"});
  const long cut = packet_offset_at(whole, 2.0);
  ASSERT_GT(cut, 0);
  const fs::path cut_short = home_ / "Cut short.mp4";
  fs::copy_file(whole, cut_short);
  fs::resize_file(cut_short, static_cast<std::uintmax_t>(cut));
  {
    LibraryDb library = made_library();
    add_local_vod(library, cut_short, 10);
  }
  XDisplay display;
  ASSERT_TRUE(display.ok());
  auto run = start(&display, "vod");
  auto window = drawn_window(display, *run);
  ASSERT_TRUE(window) << run->stderr_text();
  const fs::path opened = output_ / "cut-short-opened.png";
  ASSERT_TRUE(opened_by_row(display, window->id, [&] { return navy_on_stage(display, opened); }))
      << "the VOD's picture doesn't show; see " << opened << "\n"
      << run->stderr_text();

  // The 10 s timeline under the stage: 0 s at x 368, 81.6 px a second; a
  // row low in it that neither ticks nor the waveform cross.
  constexpr int kZeroX = 368, kTimelineY = 495;
  constexpr double kPixelsPerSecond = 81.6;
  const auto x_of = [&](double seconds) { return kZeroX + static_cast<int>(seconds * kPixelsPerSecond); };
  const auto playhead = [&](const fs::path& shot) {
    // The pointer leaves the timeline first: its hover picture covers it.
    testing::run_and_read({"/usr/bin/xdotool", "mousemove", "--window", window->id, "700", "700"},
                          {{"DISPLAY", display.name()}});
    if (!display.screenshot(shot)) return -1;
    const auto picture = XDisplay::picture(shot);
    return picture ? playhead_x(*picture, kZeroX - 2, x_of(10) + 2, kTimelineY) : -1;
  };
  const struct {
    const char* name;
    const char* key;  // typed after the click, or none
    double click_at, reaches;
  } cases[] = {
      {"clicked-past-the-data", nullptr, 5.0, 5.0},
      {"played-on-from-within-it", "k", 1.0, 4.0},
  };
  for (const auto& each : cases) {
    click(display, window->id, x_of(each.click_at), kTimelineY);
    if (each.key) type(display, each.key);
    const fs::path shot = output_ / (std::string("cut-short-") + each.name + ".png");
    int at = -1;
    const bool reached = settles([&] {
      at = playhead(shot);
      return at >= x_of(each.reaches) - 4;
    });
    EXPECT_TRUE(reached) << each.name << ": the playhead stays at x " << at << ", short of x "
                         << x_of(each.reaches) << "; see " << shot;
  }

  run->signal(SIGTERM);
  EXPECT_EQ(run->wait_for_exit(), 0);
}

}  // namespace
}  // namespace wq
