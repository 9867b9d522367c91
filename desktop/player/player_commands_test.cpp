// The player commands through the command layer over a real library and
// real FFmpeg, without a display: opening a VOD from its file or from its
// footage, the opening races, the transport with its `player-time`
// snapshots, the pictures, the hand-overs from the fetching jobs and the
// embed commands.

#include "desktop/player/player_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>

#include "core/base/flicks.h"
#include "core/clips/testing/model_fixture.h"
#include "core/footage/footage_download.h"
#include "core/footage/footage_key.h"
#include "core/store/paths.h"
#include "core/testing/proc_scan.h"
#include "core/testing/recording_events.h"
#include "core/testing/scoped_env.h"
#include "desktop/app_core/core_state.h"
#include "desktop/commands/registry.h"
#include "desktop/commands/testing/answer_of.h"
#include "desktop/player/edit_plan.h"
#include "desktop/player/footage_handover.h"
#include "desktop/player/open_player.h"
#include "desktop/player/opening.h"
#include "desktop/player/player_time.h"
#include "desktop/player/screen.h"
#include "desktop/player/screen_commands.h"
#include "desktop/shell/managed_state.h"
#include "desktop/testing/x_display.h"
#include "player/clock.h"
#include "player/testing/coded_media.h"

namespace wq {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class PlayerCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = library.paths().root;
    media = root / "test-media";
    fs::create_directories(media);
    state.manage(std::make_shared<CoreState>(library.paths(), library.open_again(), library.open_again(),
                                             library.open_again()));
    state.manage(std::make_shared<PlayerSlot>());
    state.manage(std::make_shared<Screen>());
    register_player_commands(registry);
    slot = state.get<PlayerSlot>();
  }
  void TearDown() override { close_player(world()); }

  PlayerWorld world() { return PlayerWorld{slot, state.get<Screen>(), &events}; }

  // The answer: JSON, the raw bytes as a string, or "! " and the failure.
  Answer call(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
    CommandDispatcher dispatcher(registry, CommandEnv{&state, nullptr, &events, nullptr});
    return testing::dispatched_answer(dispatcher, name, std::move(args));
  }
  nlohmann::json json(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
    Answer answer = call(name, std::move(args));
    if (answer.kind == Answer::Kind::error) return "! " + answer.bytes;
    return answer.value;
  }
  std::string bytes(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
    Answer answer = call(name, std::move(args));
    EXPECT_EQ(answer.kind, Answer::Kind::raw) << answer.bytes;
    return answer.bytes;
  }

  // A VOD of `site` played from its own file, a coded video of `fps`.
  int64_t vod_with_file(int fps, double seconds = 4, const std::string& site = "twitch") {
    const int64_t vod = library.add_vod("v" + std::to_string(++made), seconds);
    const fs::path file = testing::make_coded_video(media / ("v" + std::to_string(made) + ".mp4"),
                                                    {.fps = fps, .seconds = seconds});
    library.exec("UPDATE vods SET source_path = ?2, platform = ?3 WHERE id = ?1", vod, file.string(), site);
    return vod;
  }
  std::shared_ptr<PlayerState> open_state() {
    std::lock_guard lock(slot->lock);
    return slot->open ? slot->open->player.state : nullptr;
  }
  std::vector<nlohmann::json> player_times() {
    std::vector<nlohmann::json> out;
    for (const auto& event : events.events())
      if (event.name == "player-time") out.push_back(event.payload);
    return out;
  }
  FrameRef wait_for_frame() {
    for (int i = 0; i < 1000; ++i) {
      if (auto player = open_state())
        if (auto frame = latest_frame(*player)) return frame;
      std::this_thread::sleep_for(10ms);
    }
    return nullptr;
  }

  testing::ModelLibrary library;
  fs::path root;
  fs::path media;
  int made = 0;
  ManagedState state;
  testing::RecordingEvents events;
  CommandRegistry registry;
  std::shared_ptr<PlayerSlot> slot;
};

// Whether every file of the player's plan was probed already, so that no
// transport command on the main thread waits for FFmpeg to probe one.
bool plan_sources_probed(PlayerState& player) {
  const Plan plan = current_plan(player);
  std::lock_guard lock(player.media_lock);
  return std::ranges::all_of(plan, [&](const PlanPiece& piece) {
    return !piece.source || player.media_cache.contains(*piece.source);
  });
}

std::uint32_t u32_at(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  std::memcpy(&value, bytes.data() + at, 4);
  return value;
}

// Opening answers the plan's facts and the snapshot it sends; opening the
// same VOD again keeps the running player and only positions it.
TEST_F(PlayerCommandsTest, OpeningAVodFromItsFileAndAgain) {
  const int64_t vod = vod_with_file(25);
  const nlohmann::json opened = json("player_open", {{"id", vod}, {"at", 1.0}, {"play", false}});
  ASSERT_TRUE(opened.is_object()) << opened;
  EXPECT_EQ(opened["fps"], 25.0);
  EXPECT_NEAR(opened["duration"].get<double>(), 4.0, 0.05);
  EXPECT_DOUBLE_EQ(opened["status"]["time"].get<double>(), 1.0);
  EXPECT_EQ(opened["status"]["playing"], false);
  EXPECT_EQ(opened["status"]["waiting"], false);
  ASSERT_EQ(player_times().size(), 1u);
  EXPECT_EQ(player_times()[0], opened["status"]);
  const auto first = open_state();

  const nlohmann::json again = json("player_open", {{"id", vod}, {"at", 2.01}, {"play", false}});
  EXPECT_EQ(open_state(), first);
  EXPECT_DOUBLE_EQ(again["status"]["time"].get<double>(), 2.0);  // on the 25 fps grid
  EXPECT_GT(again["status"]["seq"].get<std::uint64_t>(), opened["status"]["seq"].get<std::uint64_t>());

  // Another VOD replaces it; the first player's threads stop.
  const int64_t other = vod_with_file(30);
  EXPECT_EQ(json("player_open", {{"id", other}, {"at", 0}, {"play", true}})["fps"], 30.0);
  EXPECT_NE(open_state(), first);
  EXPECT_TRUE(first->stop.load());
}

// A failed opening answers one sentence and leaves the open player as it was.
TEST_F(PlayerCommandsTest, OpeningsThatFailLeaveTheOpenPlayer) {
  const int64_t playing = vod_with_file(25);
  ASSERT_TRUE(json("player_open", {{"id", playing}, {"at", 0}, {"play", false}}).is_object());
  const auto open = open_state();

  const int64_t youtube = library.add_vod("yt", 600.0);
  library.exec("UPDATE vods SET platform = 'youtube' WHERE id = ?1", youtube);
  const int64_t unknown_length = library.add_vod("odd", std::nullopt);
  library.exec("UPDATE vods SET platform = 'vimeo' WHERE id = ?1", unknown_length);
  const int64_t sound_only = library.add_vod("sound", 4.0);
  const fs::path tone = media / "tone.m4a";
  testing::make_coded_video(media / "unused.mp4", {});  // FFmpeg is there
  ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i sine=d=2 " + tone.string()).c_str()), 0);
  library.exec("UPDATE vods SET source_path = ?2 WHERE id = ?1", sound_only, tone.string());
  // A local file moved or deleted since it was added.
  const int64_t gone = vod_with_file(25, 4, "local");
  const fs::path gone_file = media / ("v" + std::to_string(made) + ".mp4");
  fs::remove(gone_file);

  const std::vector<std::pair<int64_t, std::string>> cases = {
      {youtube, "! This VOD has no file here to play."},
      {unknown_length, "! This VOD has no file here to play."},
      {sound_only, "! no picture in the file"},
      {gone, "! " + gone_file.string() + " can't be opened: it isn't there."},
      {999999, "! That VOD is gone."},
  };
  for (const auto& [vod, expected] : cases) {
    EXPECT_EQ(json("player_open", {{"id", vod}, {"at", 0}, {"play", true}}), expected) << vod;
    EXPECT_EQ(open_state(), open);
    EXPECT_FALSE(open->stop.load());
  }
}

// An opening overtaken by a close or by a later opening fails, and never
// brings a player back; the later opening wins.
TEST_F(PlayerCommandsTest, OpeningsOvertakenByACloseOrAnotherOpeningFail) {
  const int64_t first = vod_with_file(25);
  const int64_t second = vod_with_file(30);
  CoreState& core = *state.get<CoreState>();
  const FootagePlaces places = footage_places(core, nullptr);
  CommandEnv env{&state, nullptr, &events, nullptr};
  CommandCall call("player_open", nlohmann::json::object(), {}, [](Answer) {});
  CommandContext context(env, call, Args{});

  // Closed while its player was being made.
  std::promise<void> making, go_on;
  auto opening = std::async(std::launch::async, [&] {
    return open_document(context, world(), Doc{Doc::Kind::vod, first}, 0, true, [&](double) {
      making.set_value();
      go_on.get_future().wait();
      return open_vod_player(core, places, first);
    });
  });
  making.get_future().wait();
  close_player(world());
  go_on.set_value();
  auto result = opening.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "The player was closed while opening.");
  EXPECT_EQ(open_state(), nullptr);

  // Overtaken by a second opening that finishes first.
  std::promise<void> making_again, go_on_again;
  auto slow = std::async(std::launch::async, [&] {
    return open_document(context, world(), Doc{Doc::Kind::vod, first}, 0, true, [&](double) {
      making_again.set_value();
      go_on_again.get_future().wait();
      return open_vod_player(core, places, first);
    });
  });
  making_again.get_future().wait();
  ASSERT_TRUE(json("player_open", {{"id", second}, {"at", 0}, {"play", false}}).is_object());
  go_on_again.set_value();
  EXPECT_FALSE(slow.get());
  std::lock_guard lock(slot->lock);
  ASSERT_TRUE(slot->open);
  EXPECT_EQ(slot->open->doc, (Doc{Doc::Kind::vod, second}));
}

// An opening shows the picture at its time and no other on the screen,
// however long the rest of the opening takes after its player was made: a
// player that began at the start would show the first frame meanwhile, and
// the picture a paused player presents before it is installed still reaches
// the screen.
TEST_F(PlayerCommandsTest, AnOpeningShowsOnlyThePictureAtItsTime) {
  testing::XDisplay display;
  ASSERT_TRUE(display.ok());
  auto window = ScreenWindow::create(display.name(), display.root_window(), {.gpu = false});
  ASSERT_TRUE(window) << window.error().text();
  state.get<Screen>()->window = *window;
  // The player and the screen go before the display does.
  struct Screened {
    std::function<void()> end;
    ~Screened() { end(); }
  } screened{[&] {
    close_player(world());
    state.get<Screen>()->window.reset();
  }};
  // Ten frames a second, each naming itself by its brightness: frame n is at n / 10 s.
  const int64_t vod = vod_with_file(10, 3);
  CoreState& core = *state.get<CoreState>();
  const FootagePlaces places = footage_places(core, nullptr);
  CommandEnv env{&state, nullptr, &events, nullptr};
  CommandCall call("player_open", nlohmann::json::object(), {}, [](Answer) {});
  CommandContext context(env, call, Args{});

  // The opening goes on only once its new player presented a picture.
  FrameRef first_shown;
  const auto opened = open_document(context, world(), Doc{Doc::Kind::vod, vod}, 0.5, false, [&](double at) {
    auto player = open_vod_player(core, places, vod, at);
    for (int i = 0; player && i < 2000 && !first_shown; ++i) {
      first_shown = latest_frame(*player->state);
      if (!first_shown) std::this_thread::sleep_for(5ms);
    }
    return player;
  });
  ASSERT_TRUE(opened) << opened.error().text();
  ASSERT_TRUE(first_shown);
  FrameRef on_screen;
  EXPECT_TRUE(testing::eventually([&] { return (on_screen = (*window)->handed_frame()) != nullptr; }))
      << "the screen got no picture";
  ASSERT_TRUE(on_screen);
  EXPECT_EQ(testing::coded_frame_number(*on_screen, 5), 5)
      << "the screen's picture is the one at the opening's time";
}

// A presenter that waits in every draw until it is let go: a swap held up
// for long (a window its compositor holds back, a busy GPU).
class WaitingPresenter final : public Presenter {
 public:
  struct Gate {
    std::mutex lock;
    std::condition_variable changed;
    bool open = false;
    int draws = 0;
    void let_go() {
      std::lock_guard held(lock);
      open = true;
      changed.notify_all();
    }
    int draws_begun() {
      std::lock_guard held(lock);
      return draws;
    }
  };
  explicit WaitingPresenter(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
  void draw(const ScreenPicture&) override {
    std::unique_lock held(gate_->lock);
    ++gate_->draws;
    gate_->changed.wait(held, [&] { return gate_->open; });
  }
  const char* name() const override { return "waiting"; }

 private:
  std::shared_ptr<Gate> gate_;
};

// While a swap is held up, the screen's commands answer, the transport
// answers, and the pictures it asks for still reach the screen: nothing
// waits for the swap but the drawing itself.
TEST_F(PlayerCommandsTest, ASlowSwapHoldsUpNeitherTheScreenNorTheTransport) {
  testing::XDisplay display;
  ASSERT_TRUE(display.ok());
  auto window = ScreenWindow::create(display.name(), display.root_window(), {.gpu = false});
  ASSERT_TRUE(window) << window.error().text();
  auto gate = std::make_shared<WaitingPresenter::Gate>();
  (*window)->use_presenter(std::make_unique<WaitingPresenter>(gate));
  state.get<Screen>()->window = *window;
  register_screen_commands(registry);
  // Each call answers on a thread of its own: within a generous time, or it
  // waited for the swap. The calls end before the display goes.
  std::vector<std::future<nlohmann::json>> calls;
  struct Screened {
    std::function<void()> end;
    ~Screened() { end(); }
  } screened{[&] {
    gate->let_go();
    for (auto& call : calls)
      if (call.valid()) call.wait();
    close_player(world());
    state.get<Screen>()->window.reset();
  }};
  const auto answer = [&](const std::string& name, nlohmann::json args) -> std::optional<nlohmann::json> {
    calls.push_back(std::async(std::launch::async, [this, name, args] { return json(name, args); }));
    if (calls.back().wait_for(20s) != std::future_status::ready) return std::nullopt;
    return calls.back().get();
  };

  // The page places the screen; its first draw is held up.
  const nlohmann::json rect = {0, 0, 320, 180};
  EXPECT_TRUE(answer("set_screen", {{"rect", rect}, {"under", false}, {"view", {800, 600}}}))
      << "placing the screen waited for the swap";
  ASSERT_TRUE(testing::eventually([&] { return gate->draws_begun() > 0; })) << "nothing was drawn";

  const int64_t vod = vod_with_file(25);
  const auto opened = answer("player_open", {{"id", vod}, {"at", 1.0}, {"play", false}});
  ASSERT_TRUE(opened && opened->is_object()) << "the opening waited for the swap";
  EXPECT_TRUE(answer("set_screen", {{"rect", {10, 10, 320, 180}}, {"under", false}, {"view", {800, 600}}}))
      << "moving the screen waited for the swap";
  EXPECT_TRUE(answer("player_seek", {{"time", 2.0}, {"play", false}})) << "the seek waited for the swap";
  const auto stepped = answer("player_step", {{"frames", 1}});
  ASSERT_TRUE(stepped) << "the step waited for the swap";
  EXPECT_NEAR((*stepped)["time"].get<double>(), 2.04, 1e-9);
  EXPECT_TRUE(answer("set_screen", {{"rect", nullptr}, {"under", false}, {"view", {800, 600}}}))
      << "hiding the screen waited for the swap";
  FrameRef handed;
  EXPECT_TRUE(testing::eventually([&] {
    handed = (*window)->handed_frame();
    return handed && testing::coded_frame_number(*handed, 51) == 51;
  })) << "the stepped picture never reached the screen";
}

// The transport answers a snapshot and sends the same one; steps follow the
// picture's frame rate; speed and volume are clamped; closing stops FFmpeg.
TEST_F(PlayerCommandsTest, TransportSnapshotsAndClosing) {
  for (const char* name : {"player_play", "player_pause", "player_set_volume"}) {
    nlohmann::json args =
        std::string(name) == "player_set_volume" ? nlohmann::json{{"volume", 1}} : nlohmann::json::object();
    EXPECT_EQ(json(name, args), "! No player is open.") << name;
  }
  EXPECT_EQ(bytes("player_still"), "");

  const int64_t vod = vod_with_file(25);
  ASSERT_TRUE(json("player_open", {{"id", vod}, {"at", 2.0}, {"play", false}}).is_object());
  const nlohmann::json stepped = json("player_step", {{"frames", -1}});
  EXPECT_NEAR(stepped["time"].get<double>(), 1.96, 1e-9);
  EXPECT_EQ(player_times().back(), stepped);
  EXPECT_NEAR(json("player_step", {{"frames", -100}})["time"].get<double>(), 0.0, 1e-9);

  const nlohmann::json fast = json("player_set_speed", {{"speed", 10}});
  EXPECT_EQ(fast["speed"], 4.0);
  EXPECT_EQ(json("player_set_speed", {{"speed", -1}})["speed"], 0.25);
  const nlohmann::json same = json("player_set_speed", {{"speed", 0.25}});
  EXPECT_EQ(same["seq"].get<std::uint64_t>(), player_times().back()["seq"].get<std::uint64_t>());

  const std::size_t sent = player_times().size();
  EXPECT_EQ(json("player_set_volume", {{"volume", 1.5}}), nullptr);
  EXPECT_EQ(open_state()->volume->load(), 1.0f);
  EXPECT_EQ(json("player_set_volume", {{"volume", -1}}), nullptr);
  EXPECT_EQ(open_state()->volume->load(), 0.0f);
  EXPECT_EQ(player_times().size(), sent);

  // Seeking without play keeps a playing player playing.
  json("player_set_speed", {{"speed", 1}});
  EXPECT_EQ(json("player_play")["playing"], true);
  EXPECT_EQ(json("player_seek", {{"time", 3.0}, {"play", false}})["playing"], true);
  EXPECT_EQ(json("player_pause")["playing"], false);

  ASSERT_TRUE(wait_for_frame());
  EXPECT_EQ(json("player_close"), nullptr);
  EXPECT_EQ(open_state(), nullptr);
  EXPECT_EQ(json("player_play"), "! No player is open.");
  for (int i = 0; i < 100 && !testing::live_children().empty(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(testing::live_children().empty());
}

// Without a sound device the player plays on the wall clock, and the page
// is told so in one sentence, once for the run however many players open.
TEST_F(PlayerCommandsTest, WithoutASoundDeviceThePageIsToldOnceAndPlayingGoesOn) {
  testing::ScopedEnv no_device("SDL_AUDIODRIVER", "no-such-driver");
  const auto sound_missing = [&] {
    std::vector<nlohmann::json> told;
    for (const auto& event : events.events())
      if (event.name == "sound-missing") told.push_back(event.payload);
    return told;
  };
  const int64_t vod = library.add_vod("sounding", 30);
  const fs::path file =
      testing::make_coded_video(media / "sounding.mp4", {.fps = 25, .seconds = 30, .sound = true});
  library.exec("UPDATE vods SET source_path = ?2 WHERE id = ?1", vod, file.string());
  ASSERT_TRUE(json("player_open", {{"id", vod}, {"at", 0}, {"play", true}}).is_object());
  ASSERT_TRUE(testing::eventually([&] { return !sound_missing().empty(); }));
  EXPECT_EQ(sound_missing(), std::vector<nlohmann::json>{nlohmann::json(kNoSoundSentence)});
  // The position runs on: a later snapshot reads a later time.
  const double first = json("player_pause")["time"].get<double>();
  json("player_play");
  ASSERT_TRUE(testing::eventually([&] {
    const auto times = player_times();
    return !times.empty() && times.back()["running"] == true &&
           times.back()["time"].get<double>() > first + 0.2;
  }));

  const int64_t other = vod_with_file(30);
  ASSERT_TRUE(json("player_open", {{"id", other}, {"at", 0}, {"play", true}}).is_object());
  ASSERT_TRUE(testing::eventually([&] { return open_state() && open_state()->no_sound_output.load(); }));
  ASSERT_TRUE(wait_for_frame());
  EXPECT_EQ(sound_missing().size(), 1u);
}

// Steps as the page sends them for "." and ",": each shows the frame of its
// time (the page hears its time, the still is that frame), and a step
// forward, or back to a frame the player kept, starts no decoder.
TEST_F(PlayerCommandsTest, PausedStepsGoOnWithTheDecoderTheyHave) {
  const int64_t vod = vod_with_file(25);
  // Whether the page heard, after the first `since` events, that the frame at `time` is shown.
  const auto shown_at = [&](double time, std::size_t since) {
    return events.wait_until(
        [&](const std::vector<testing::RecordingEvents::Event>& sent) {
          for (std::size_t index = since; index < sent.size(); ++index)
            if (sent[index].name == "player-time" && sent[index].payload["shown"].is_number() &&
                std::abs(sent[index].payload["shown"].get<double>() - time) < 1e-6)
              return true;
          return false;
        },
        20s);
  };
  ASSERT_TRUE(json("player_open", {{"id", vod}, {"at", 2.0}, {"play", false}}).is_object());
  ASSERT_TRUE(shown_at(2.0, 0));
  const auto decoders = open_state()->counters.figures().decoders_started;
  std::int64_t number = 50;
  for (const int frames : {1, 1, 1, 1, 1, 1, -1, -1, -1, 1}) {
    number += frames;
    SCOPED_TRACE(number);
    const std::size_t since = events.events().size();
    const nlohmann::json stepped = json("player_step", {{"frames", frames}});
    EXPECT_NEAR(stepped["time"].get<double>(), number / 25.0, 1e-9);
    ASSERT_TRUE(shown_at(number / 25.0, since));
    const FrameRef frame = latest_frame(*open_state());
    ASSERT_TRUE(frame);
    EXPECT_EQ(testing::coded_frame_number(*frame, number), number);
  }
  EXPECT_EQ(open_state()->counters.figures().decoders_started, decoders);
}

// A pause during playback and "." at once: the picture after the step is
// the one after the picture that was on the screen when "." was pressed,
// and the page hears that picture's time.
TEST_F(PlayerCommandsTest, AStepRightAfterAPauseShowsTheFrameAfterTheOneOnScreen) {
  const int64_t vod = vod_with_file(25, 8);
  const auto shown_past = [&](double time, std::size_t since) {
    return events.wait_until(
        [&](const std::vector<testing::RecordingEvents::Event>& sent) {
          for (std::size_t index = since; index < sent.size(); ++index)
            if (sent[index].name == "player-time" && sent[index].payload["shown"].is_number() &&
                sent[index].payload["shown"].get<double>() > time - 1e-6)
              return true;
          return false;
        },
        20s);
  };
  ASSERT_TRUE(json("player_open", {{"id", vod}, {"at", 1.0}, {"play", true}}).is_object());
  double from = 1.0;
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(shown_past(from + 0.3, 0)) << "it didn't play on";
    ASSERT_TRUE(json("player_pause").is_object());
    const FrameRef on_screen = latest_frame(*open_state());
    ASSERT_TRUE(on_screen);
    const std::int64_t before = std::llround(on_screen->time * 25);
    ASSERT_EQ(testing::coded_frame_number(*on_screen, before), before);
    const std::size_t since = events.events().size();
    const nlohmann::json stepped = json("player_step", {{"frames", 1}});
    ASSERT_TRUE(stepped.is_object());
    ASSERT_TRUE(shown_past(stepped["time"].get<double>() - 0.02, since));
    const FrameRef after = latest_frame(*open_state());
    ASSERT_TRUE(after);
    EXPECT_EQ(testing::coded_frame_number(*after, before + 1), before + 1) << "stepped from frame " << before;
    EXPECT_NEAR(player_times().back()["shown"].get<double>(), static_cast<double>(before + 1) / 25, 1e-6);
    from = after->time;
    ASSERT_TRUE(json("player_play").is_object());
  }
}

// The still and the page's frame are the presented frame in RGB(A); the
// preview is of the open document only; sizes are reduced, never enlarged.
TEST_F(PlayerCommandsTest, StillFrameAndPreview) {
  const int64_t vod = vod_with_file(30);
  ASSERT_TRUE(json("player_open", {{"id", vod}, {"at", 1.0}, {"play", false}}).is_object());
  FrameRef shown = wait_for_frame();
  ASSERT_TRUE(shown);

  const std::string still = bytes("player_still");
  ASSERT_EQ(still.size(), 8u + 160 * 90 * 3);
  EXPECT_EQ(u32_at(still, 0), 160u);
  EXPECT_EQ(u32_at(still, 4), 90u);
  // Frame 30 of the coded video: a flat grey of its coded luma.
  const double luma = testing::coded_luma(30);
  const double grey = (luma - 16) * 255 / 219;
  EXPECT_NEAR(static_cast<std::uint8_t>(still[8 + 3 * (45 * 160 + 80)]), grey, 3);

  const std::string frame = bytes("player_frame", {{"since", nullptr}, {"width", 80u}, {"height", 80u}});
  ASSERT_EQ(frame.size(), 16u + 80 * 45 * 4);
  EXPECT_EQ(u32_at(frame, 0), 80u);
  EXPECT_EQ(u32_at(frame, 4), 45u);
  std::uint64_t id = 0;
  std::memcpy(&id, frame.data() + 8, 8);
  EXPECT_EQ(id, shown->id);
  EXPECT_NEAR(static_cast<std::uint8_t>(frame[16 + 4 * (20 * 80 + 40)]), grey, 3);
  EXPECT_EQ(static_cast<std::uint8_t>(frame[16 + 3]), 255);
  EXPECT_EQ(bytes("player_frame", {{"since", id}, {"width", 80u}, {"height", 80u}}), "");
  EXPECT_EQ(bytes("player_frame", {{"width", 9000u}, {"height", 9000u}}).size(), 16u + 160 * 90 * 4);

  const nlohmann::json doc = {{"kind", "vod"}, {"id", vod}};
  EXPECT_EQ(
      bytes("player_preview",
            {{"doc", {{"kind", "vod"}, {"id", vod + 1}}}, {"time", 2}, {"width", 80u}, {"height", 80u}}),
      "");
  const std::string preview =
      bytes("player_preview", {{"doc", {"vod", vod}}, {"time", 2.0}, {"width", 0u}, {"height", 0u}});
  ASSERT_EQ(preview.size(), 20u + 4);
  double at = 0;
  std::memcpy(&at, preview.data() + 8, 8);
  EXPECT_NEAR(at, 2.0, 1.0 / 30);
  EXPECT_EQ(u32_at(preview, 16), 1u);
  const std::string wide =
      bytes("player_preview", {{"doc", doc}, {"time", 2.0}, {"width", 320u}, {"height", 320u}});
  EXPECT_EQ(u32_at(wide, 0), 160u);
  EXPECT_NEAR(static_cast<std::uint8_t>(wide[20 + 4 * (45 * 160 + 80)]),
              (testing::coded_luma(60) - 16) * 255 / 219, 3);
}

// A VOD of another site without a file opens on its footage, black where
// there is none yet, holding there while playing; footage that grows
// replaces the plan when it changed; the arrived file replaces the footage
// and the player goes on from where it was.
TEST_F(PlayerCommandsTest, FootageGrowsAndTheFileArrives) {
  const int64_t vod = library.add_vod("site", 8.0);
  library.exec("UPDATE vods SET platform = 'vimeo' WHERE id = ?1", vod);
  const nlohmann::json opened = json("player_open", {{"id", vod}, {"at", 0}, {"play", true}});
  ASSERT_TRUE(opened.is_object()) << opened;
  EXPECT_EQ(opened["fps"], nullptr);
  EXPECT_EQ(opened["duration"], 8.0);
  EXPECT_EQ(opened["status"]["waiting"], true);
  auto player = open_state();
  ASSERT_EQ(current_plan(*player).size(), 1u);

  // Footage of 0 s to 8 s arrives.
  fs::create_directories(footage_dir(root));
  testing::make_coded_video(footage_file_path(root, footage_key(vod, 0, 8)), {.fps = 25, .seconds = 8});
  CoreState& core = *state.get<CoreState>();
  const FootagePlaces places = footage_places(core, nullptr);
  footage_into_player(*slot, core, places, vod);
  const Plan grown = current_plan(*player);
  ASSERT_EQ(grown.size(), 1u);
  EXPECT_TRUE(grown[0].source);
  EXPECT_TRUE(plan_sources_probed(*player)) << "probed before the plan was handed over";
  footage_into_player(*slot, core, places, vod);  // the same plan: untouched
  EXPECT_EQ(current_plan(*player), grown);

  // Another VOD's file arriving changes nothing; this VOD's file replaces the footage.
  const fs::path file = testing::make_coded_video(media / "whole.mp4", {.fps = 30, .seconds = 8});
  switch_player_to_file(*slot, vod + 1, file, 8);
  EXPECT_EQ(current_plan(*player), grown);
  json("player_seek", {{"time", 5.0}, {"play", false}});
  json("player_pause");
  switch_player_to_file(*slot, vod, file, 8);
  const Plan switched = current_plan(*player);
  ASSERT_EQ(switched.size(), 1u);
  EXPECT_EQ(switched[0].source, file);
  EXPECT_EQ(switched[0].length, 8.0);
  EXPECT_FALSE(player->hold_at_gaps.load());
  EXPECT_TRUE(plan_sources_probed(*player)) << "probed before the plan was handed over";
  EXPECT_NEAR(player_position(*player), 5.0, 1e-6);
  // Once it plays its file, it is left alone.
  switch_player_to_file(*slot, vod, media / "elsewhere.mp4", 8);
  EXPECT_EQ(current_plan(*player), switched);
  // A footage hand-over that read the library before the file was stored
  // there (the row here still has none) puts its plan in place after the
  // switch: the file's plan stays.
  footage_into_player(*slot, core, places, vod);
  EXPECT_EQ(current_plan(*player), switched);
  EXPECT_FALSE(player->hold_at_gaps.load());
}

// An edit plays its pieces' kept ranges one after another, each from its
// VOD's file or footage, black where nothing covers it; what footage misses
// is asked for; the open edit takes a refreshed plan, another edit's plan
// leaves it alone.
TEST_F(PlayerCommandsTest, EditPlansAndTheirFootage) {
  const int64_t with_file = vod_with_file(25, 10);
  const int64_t site = library.add_vod("site", 60.0);
  library.exec("UPDATE vods SET platform = 'vimeo' WHERE id = ?1", site);
  fs::create_directories(footage_dir(root));
  // Footage of the site's VOD from 0 s to 20 s.
  testing::make_coded_video(footage_file_path(root, footage_key(site, 0, 20)), {.fps = 25, .seconds = 20});
  std::vector<FootageRequest> asked;
  state.get<CoreState>()->request_footage.with([&](auto& request) {
    request = [&](const std::vector<FootageRequest>& requests) {
      asked.insert(asked.end(), requests.begin(), requests.end());
    };
  });

  const int64_t edit = library.new_edit();
  // 2 s to 6 s of the file with 3 s to 4 s struck, then 15 s to 30 s of the site's VOD.
  const int64_t first = library.piece(edit, with_file, 2, 6, 0, std::nullopt, "[[2116800000,2822400000]]");
  const int64_t second = library.piece(edit, site, 15, 30, 1);
  const nlohmann::json spans = json("player_plan", {{"id", edit}});
  ASSERT_TRUE(spans.is_array()) << spans;
  const nlohmann::json expected = {
      {{"at", 0.0}, {"length", 1.0}, {"piece_id", first}, {"footage", true}},
      {{"at", 1.0}, {"length", 2.0}, {"piece_id", first}, {"footage", true}},
      {{"at", 3.0}, {"length", 5.0}, {"piece_id", second}, {"footage", true}},
      {{"at", 8.0}, {"length", 10.0}, {"piece_id", second}, {"footage", false}},
  };
  ASSERT_EQ(spans.size(), expected.size()) << spans;
  for (std::size_t i = 0; i < spans.size(); ++i)
    for (const char* key : {"at", "length"})
      EXPECT_NEAR(spans[i][key].get<double>(), expected[i][key].get<double>(), 1e-6) << i << " " << spans;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    EXPECT_EQ(spans[i]["piece_id"], expected[i]["piece_id"]);
    EXPECT_EQ(spans[i]["footage"], expected[i]["footage"]);
  }
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].vod_id, site);
  EXPECT_NEAR(asked[0].from, 20, 1e-6);
  EXPECT_NEAR(asked[0].to, 30, 1e-6);

  // The edit opens and plays through its black end; its plan follows a refresh.
  const nlohmann::json opened = json("player_open_edit", {{"id", edit}, {"at", 0.5}, {"play", false}});
  ASSERT_TRUE(opened.is_object()) << opened;
  EXPECT_EQ(opened["fps"], 25.0);
  EXPECT_NEAR(opened["duration"].get<double>(), 18, 1e-6);
  auto player = open_state();
  EXPECT_FALSE(player->hold_at_gaps.load());
  EXPECT_TRUE(plan_sources_probed(*player)) << "probed as the plan was built";
  const Plan before = current_plan(*player);
  EXPECT_NEAR(before[1].media_start, 4, 1e-6);
  testing::make_coded_video(footage_file_path(root, footage_key(site, 10, 40)), {.fps = 25, .seconds = 30});
  const int64_t other = library.new_edit();
  library.piece(other, with_file, 0, 1);
  EXPECT_EQ(json("player_plan", {{"id", other}}).size(), 1u);
  EXPECT_EQ(current_plan(*player), before);
  EXPECT_EQ(json("player_plan", {{"id", edit}}).back()["footage"], true);
  EXPECT_NE(current_plan(*player), before);
  EXPECT_TRUE(plan_sources_probed(*player)) << "the refreshed plan's new footage too";
  EXPECT_EQ(slot->applied_plan, 3u);
  EXPECT_EQ(json("player_plan", {{"id", library.new_edit()}}), nlohmann::json::array());
}

// A stretch taken out of the piece under a paused playhead, before the frame
// it shows: the picture stays the playhead's frame, and playing on goes from
// the last kept frame before the cut straight to the first one after it,
// never through the frames taken out.
TEST_F(PlayerCommandsTest, PlayingOnAfterAStretchWasTakenOutSkipsIt) {
  // Ten frames a second, each naming itself by its brightness: frame n is at n / 10 s.
  const int64_t vod = vod_with_file(10, 3);
  const int64_t edit = library.new_edit();
  const int64_t piece = library.piece(edit, vod, 0, 3);
  ASSERT_TRUE(json("player_open_edit", {{"id", edit}, {"at", 0.5}, {"play", false}}).is_object());
  FrameRef shown = wait_for_frame();
  ASSERT_TRUE(shown);
  EXPECT_EQ(testing::coded_frame_number(*shown, 5), 5);

  // 1 s to 2 s goes, as a removal leaves it: the piece ends at 1 s and a new
  // one plays 2 s to 3 s after it; the page then asks for the plan again.
  library.exec("UPDATE items SET end = ?2 WHERE id = ?1", piece, flicks_from_seconds(1));
  library.piece(edit, vod, 2, 3, 1);
  const nlohmann::json spans = json("player_plan", {{"id", edit}});
  ASSERT_EQ(spans.size(), 2u) << spans;
  auto player = open_state();
  ASSERT_TRUE(player);
  EXPECT_NEAR(plan_length(*player), 2, 1e-6);
  shown = wait_for_frame();
  ASSERT_TRUE(shown);
  EXPECT_EQ(testing::coded_frame_number(*shown, 5), 5) << "the paused picture is the playhead's frame";

  ASSERT_EQ(json("player_play")["playing"], true);
  // Every frame shown while it plays, until one past the cut's place.
  std::vector<std::int64_t> seen;
  for (int i = 0; i < 4000 && (seen.empty() || seen.back() < 10); ++i) {
    if (FrameRef frame = latest_frame(*player))
      if (auto number = testing::coded_frame_number(*frame, 15, 15); number && (seen.empty() || seen.back() != *number))
        seen.push_back(*number);
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_FALSE(seen.empty());
  EXPECT_GE(seen.back(), 20) << "the first frame after the cut is of after it; seen " << ::testing::PrintToString(seen);
  for (const std::int64_t number : seen) EXPECT_TRUE(number < 10 || number >= 20) << number << " was taken out";
}

// The storyboards job holds back a VOD's boards only while the player plays
// a document that doesn't show that VOD.
TEST_F(PlayerCommandsTest, OnlyAnotherPlayingDocumentHoldsBackAVodsBoards) {
  CoreState& core = *state.get<CoreState>();
  const int64_t a = vod_with_file(25, 60), b = vod_with_file(25, 60);
  EXPECT_FALSE(plays_without_vod(*slot, core, b));
  ASSERT_TRUE(json("player_open", {{"id", a}, {"at", 0.0}, {"play", false}}).is_object());
  EXPECT_FALSE(plays_without_vod(*slot, core, b));
  json("player_play");
  EXPECT_TRUE(plays_without_vod(*slot, core, b));
  EXPECT_FALSE(plays_without_vod(*slot, core, a));

  const int64_t edit = library.new_edit();
  library.piece(edit, b, 0, 50);
  ASSERT_TRUE(json("player_open_edit", {{"id", edit}, {"at", 0.0}, {"play", true}}).is_object());
  EXPECT_FALSE(plays_without_vod(*slot, core, b));
  EXPECT_TRUE(plays_without_vod(*slot, core, a));
}

TEST_F(PlayerCommandsTest, SitePlayersAreNeverTakenOver) {
  EXPECT_EQ(json("embed_takeover"), false);
  EXPECT_EQ(json("embed_open", {{"vodId", 1}, {"at", 0}}),
            "! a site's player isn't taken over in this build");
  EXPECT_EQ(json("embed_close", {{"token", 0u}}), nullptr);
  const std::string missing = json("embed_open", {{"vodId", 1}}).get<std::string>();
  EXPECT_NE(missing.find("missing required key at"), std::string::npos) << missing;
  CommandDispatcher dispatcher(registry, CommandEnv{&state, nullptr, &events, nullptr});
  const CommandSpec* append = registry.find("embed_append");
  ASSERT_TRUE(append);
  Answer appended = testing::raw_answer_of(*append, dispatcher.env(), "embed_append", "bytes", {{"x", "y"}});
  EXPECT_EQ(appended.bytes, "a site's player isn't taken over in this build");
}

}  // namespace
}  // namespace wq
