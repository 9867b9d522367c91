#include "player/playback.h"

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/testing/proc_scan.h"
#include "core/testing/scoped_env.h"
#include "player/clock.h"
#include "player/recording_listener.h"
#include "player/testing/coded_media.h"

namespace wq {
namespace {

using namespace std::chrono_literals;

// A running player with a recorder, stopped when the test ends.
struct RunningPlayer {
  // With `known` media, the player starts on an empty plan, learns them and
  // then gets its plan, so that its threads never probe those files.
  explicit RunningPlayer(Plan plan, std::filesystem::path ffmpeg = "ffmpeg",
                         const std::vector<std::pair<std::filesystem::path, MediaInfo>>& known = {}) {
    auto started = start_player(ffmpeg, known.empty() ? plan : Plan{}, nullptr);
    EXPECT_TRUE(started) << started.error().text();
    state = started->state;
    recorder = RecordingListener::attach(state);
    if (known.empty()) return;
    for (const auto& [source, info] : known) remember_media_info(*state, source, info);
    replace_plan(*state, std::move(plan));
  }
  ~RunningPlayer() {
    if (state) stop_player_threads(*state);
  }

  // Waits for a frame presented at timeline time `shown` after the first `since` records.
  bool presented_at(double shown, std::size_t since = 0, std::chrono::milliseconds limit = 20s) {
    return recorder->wait_for(
        [&](const std::vector<PlayerRecord>& records) {
          for (std::size_t index = since; index < records.size(); ++index)
            if (records[index].event == PlayerEvent::frame && records[index].shown &&
                std::abs(*records[index].shown - shown) < 1e-6)
              return true;
          return false;
        },
        limit);
  }
  // Waits for a frame presented at `shown` or later: while playing on a busy
  // machine a given frame may come too late and be dropped.
  bool presented_from(double shown, std::chrono::milliseconds limit = 20s) {
    return recorder->wait_for(
        [&](const std::vector<PlayerRecord>& records) {
          for (const auto& record : records)
            if (record.event == PlayerEvent::frame && record.shown && *record.shown >= shown - 1e-6)
              return true;
          return false;
        },
        limit);
  }
  bool ended(std::chrono::milliseconds limit = 30s) {
    return recorder->wait_for(
        [](const std::vector<PlayerRecord>& records) {
          for (const auto& record : records)
            if (record.event == PlayerEvent::ended) return true;
          return false;
        },
        limit);
  }
  std::optional<std::int64_t> shown_frame_number(std::int64_t expected) {
    const FrameRef frame = latest_frame(*state);
    if (!frame) return std::nullopt;
    return testing::coded_frame_number(*frame, expected);
  }

  std::shared_ptr<PlayerState> state;
  std::shared_ptr<RecordingListener> recorder;
};

TEST(Playback, APausedSeekShowsTheFrameOnTheGrid) {
  testing::TempDir dir;
  const auto file = testing::make_coded_video(dir / "a.mp4", {.seconds = 4});
  RunningPlayer player({testing::file_piece(file, 0, 4)});
  ASSERT_TRUE(player.presented_at(0)) << "a new player shows its first frame";
  EXPECT_EQ(player.shown_frame_number(0), 0);
  for (const double t : {1.0, 1.0166, 2.5, 0.7, 3.95}) {
    SCOPED_TRACE(t);
    const auto since = player.recorder->records().size();
    seek(*player.state, t);
    const double snapped = std::floor(t * 30 + 1e-6) / 30;
    ASSERT_TRUE(player.presented_at(snapped, since));
    EXPECT_EQ(player.shown_frame_number(static_cast<std::int64_t>(t * 30)),
              static_cast<std::int64_t>(t * 30));
    EXPECT_EQ(player_position(*player.state), snapped);
  }
  const auto presented = player.state->counters.figures().frames_presented;
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(player.state->counters.figures().frames_presented, presented) << "one frame per paused seek";
  EXPECT_FALSE(player_is_playing(*player.state));
}

TEST(Playback, PlaysToTheEndAndSaysSoOnce) {
  testing::TempDir dir;
  const auto file = testing::make_coded_video(dir / "a.mp4", {.seconds = 2});
  RunningPlayer player({testing::file_piece(file, 0, 2)});
  play(*player.state);
  ASSERT_TRUE(player.ended());
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(player.recorder->count(PlayerEvent::ended), 1u);
  EXPECT_EQ(player_position(*player.state), 2);
  EXPECT_FALSE(player_is_playing(*player.state));
  EXPECT_EQ(player.recorder->count(PlayerEvent::started), 1u);
  EXPECT_EQ(player.shown_frame_number(59), 59) << "the last frame stays";
  // Frames came in order, none twice.
  std::optional<double> previous;
  for (const auto& record : player.recorder->records()) {
    if (record.event != PlayerEvent::frame || !record.shown) continue;
    if (previous) {
      EXPECT_GT(*record.shown, *previous);
    }
    previous = record.shown;
  }

  // Play after the end starts over.
  const auto since = player.recorder->records().size();
  play(*player.state);
  EXPECT_TRUE(player.presented_at(0, since));
}

// A 640 × 360 60 fps file of 5 s plays to its end with every frame either
// presented or dropped, none lost or shown twice. Whether every frame comes
// on time is a matter of the machine's load: player_bench measures that.
TEST(Playback, PlaysFiveSecondsAtSixtyFramesASecondAccountingForEveryFrame) {
  testing::TempDir dir;
  const auto file = testing::make_coded_video(
      dir / "a.mp4", {.width = 640, .height = 360, .fps = 60, .seconds = 5, .gop = 120});
  RunningPlayer player({testing::file_piece(file, 0, 5)});
  ASSERT_TRUE(player.presented_at(0));
  play(*player.state);
  ASSERT_TRUE(player.ended(60s));
  const PlayerFigures figures = player.state->counters.figures();
  EXPECT_NEAR(static_cast<double>(figures.frames_presented + figures.frames_dropped), 300, 1);
  EXPECT_GT(figures.frames_presented, 0u);
  std::printf("presented %llu, dropped %llu, lateness p50 %.2f ms, p99 %.2f ms, max %.2f ms\n",
              static_cast<unsigned long long>(figures.frames_presented),
              static_cast<unsigned long long>(figures.frames_dropped), figures.lateness_p50 * 1e3,
              figures.lateness_p99 * 1e3, figures.lateness_max * 1e3);
}

TEST(Playback, ASeekWhilePlayingShowsTheNewPlaceBeforeTheClockMoves) {
  testing::TempDir dir;
  const auto file = testing::make_coded_video(dir / "a.mp4", {.seconds = 4});
  RunningPlayer player({testing::file_piece(file, 0, 4)});
  ASSERT_TRUE(player.presented_at(0));
  play(*player.state);
  ASSERT_TRUE(player.presented_from(10.0 / 30));
  const auto since = player.recorder->records().size();
  seek(*player.state, 2.0);
  ASSERT_TRUE(player.presented_at(2.0, since));
  const auto records = player.recorder->records();
  std::size_t stale = 0;
  for (std::size_t index = since; index < records.size(); ++index) {
    if (records[index].event != PlayerEvent::frame) continue;
    if (records[index].shown == 2.0) break;
    ++stale;
  }
  EXPECT_LE(stale, 1u) << "at most the frame that was being presented as the seek came";
  EXPECT_TRUE(player_is_playing(*player.state));
  EXPECT_GE(player_position(*player.state), 2.0);
}

// What a player showed at each frame event: the frame's timeline time, the
// position of the clock then, the frame itself, and when.
struct ShownFrame {
  double shown;
  double position;
  FrameRef frame;
  SteadyTime at;
};

// Listens in place of the recorder and keeps every frame event.
class FrameLog {
 public:
  explicit FrameLog(PlayerState& state) : state_(state) {
    set_listener(state, [this](PlayerEvent event) {
      if (event == PlayerEvent::ended) {
        std::lock_guard lock(mutex_);
        ended_ = true;
        changed_.notify_all();
      }
      if (event != PlayerEvent::frame) return;
      const auto shown = shown_time(state_);
      if (!shown) return;
      ShownFrame entry{*shown, player_position(state_), latest_frame(state_),
                       std::chrono::steady_clock::now()};
      std::lock_guard lock(mutex_);
      frames_.push_back(std::move(entry));
      changed_.notify_all();
    });
  }
  ~FrameLog() { set_listener(state_, nullptr); }
  bool shown_from(double time, std::chrono::milliseconds limit = 30s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return !frames_.empty() && frames_.back().shown >= time; });
  }
  bool ended(std::chrono::milliseconds limit = 30s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return ended_; });
  }
  // Waits for a frame event after the first `count`; the newest then, or none.
  std::optional<ShownFrame> next_after(std::size_t count, std::chrono::milliseconds limit = 20s) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, limit, [&] { return frames_.size() > count; })) return std::nullopt;
    return frames_.back();
  }
  std::size_t count() {
    std::lock_guard lock(mutex_);
    return frames_.size();
  }
  std::vector<ShownFrame> frames() {
    std::lock_guard lock(mutex_);
    return frames_;
  }

 private:
  PlayerState& state_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<ShownFrame> frames_;
  bool ended_ = false;
};

// A step as the transport makes one: pause, then a seek by `frames` frame
// times of the picture at the position.
void step(PlayerState& state, int frames) {
  pause(state);
  const double at = player_position(state);
  seek(state, at + frames / usable_fps(fps_at(state, at).value_or(30)));
}

// Stepping through a moment frame by frame, as a user holding "." and then
// ",": a step forward reads on from the decoder in hand, a step back takes
// a frame the playback kept, and one past those starts a decoder far
// enough back that the next steps back come from its frames too. Every step
// shows the frame of its time.
TEST(Playback, PausedStepsGoOnWithTheDecoderInHand) {
  testing::TempDir dir;
  const auto file = testing::make_coded_video(dir / "a.mp4", {.seconds = 6});
  RunningPlayer player({testing::file_piece(file, 0, 6)});
  FrameLog log(*player.state);
  seek(*player.state, 2.0);
  ASSERT_TRUE(log.shown_from(2.0));
  struct Phase {
    const char* name;
    int frames;  // each step's
    int steps;
    std::uint64_t most_decoders;  // started over the phase
  };
  const std::vector<Phase> phases{
      {"forward", 1, 20, 0},
      {"back among the frames kept", -1, 12, 0},
      // Past the frames kept: one decoder for every half second or so.
      {"back past them", -1, 45, 3},
      {"forward again", 1, 10, 0},
  };
  std::int64_t number = 60;  // of the frame on show
  for (const Phase& phase : phases) {
    SCOPED_TRACE(phase.name);
    const auto decoders = player.state->counters.figures().decoders_started;
    for (int index = 0; index < phase.steps; ++index) {
      const std::size_t before = log.count();
      step(*player.state, phase.frames);
      number += phase.frames;
      const auto shown = log.next_after(before);
      ASSERT_TRUE(shown) << "step " << index;
      EXPECT_NEAR(shown->shown, number / 30.0, 1e-6) << "step " << index;
      ASSERT_EQ(testing::coded_frame_number(*shown->frame, number), number) << "step " << index;
    }
    EXPECT_LE(player.state->counters.figures().decoders_started - decoders, phase.most_decoders);
  }
}

// Paused seeks to each target of a 30 fps coded video (each on its grid):
// each shows a new frame, at the target and with the picture of its number.
void expect_seeks_show_their_frames(PlayerState& state, FrameLog& log, const std::vector<double>& targets) {
  for (const double target : targets) {
    SCOPED_TRACE(target);
    const std::size_t before = log.count();
    seek(state, target);
    const auto shown = log.next_after(before);
    ASSERT_TRUE(shown);
    const auto number = std::llround(target * 30);
    EXPECT_NEAR(shown->shown, target, 1e-6);
    EXPECT_EQ(testing::coded_frame_number(*shown->frame, number), number);
  }
}

// Paused seeks far apart, each beyond what the decoder in hand reaches:
// after the first, each is served by the stand-by decoder started while
// the picture before it showed, and shows the frame of its time.
TEST(Playback, PausedSeeksFarApartAreServedByTheStandby) {
  testing::TempDir dir;
  const auto file = testing::make_coded_video(dir / "a.mp4", {.seconds = 8});
  RunningPlayer player({testing::file_piece(file, 0, 8)});
  FrameLog log(*player.state);
  ASSERT_TRUE(log.next_after(0)) << "the opening's picture";
  const std::vector<double> targets{6.0, 1.5, 4.2, 2.9, 7.5, 1.1};
  expect_seeks_show_their_frames(*player.state, log, targets);
  const PlayerFigures figures = player.state->counters.figures();
  EXPECT_EQ(figures.decoders_started, 1 + targets.size());
  EXPECT_EQ(figures.standbys_aimed, targets.size());
}

// An FFmpeg that can't read the stand-by's list (it ends without a frame
// once it has it): the seek is served by a new decoder at the same place,
// and the player starts no stand-by again.
TEST(Playback, SeeksGoOnWhenTheStandbyGivesNothing) {
  testing::TempDir dir;
  const auto file = testing::make_coded_video(dir / "a.mp4", {.seconds = 8});
  testing::write_file(
      dir / "old-ffmpeg",
      "#!/bin/sh\ncase \"$*\" in *concat*) cat > /dev/null; exit 1 ;; esac\nexec ffmpeg \"$@\"\n", true);
  RunningPlayer player({testing::file_piece(file, 0, 8)}, dir / "old-ffmpeg",
                       {{file, MediaInfo{.duration = 8, .picture = VideoInfo{.width = 160, .height = 90}}}});
  FrameLog log(*player.state);
  ASSERT_TRUE(log.next_after(0)) << "the opening's picture";
  expect_seeks_show_their_frames(*player.state, log, {4.0, 1.5, 6.0, 2.5});
  EXPECT_EQ(player.state->counters.figures().standbys_started, 1u) << "none after the one that gave nothing";
}

// The frames a log shows keep coming to the piece's end: none is shown
// more than about a frame time (`frame_time`) from the clock (a frame of
// room for the listener's own look at the clock on a busy machine), no gap
// between two is long, and the last is near the end. (How long and how near
// depend on how fast a decoder starts on a busy machine; a frozen picture
// misses them by seconds.)
void expect_picture_follows_clock(const std::vector<ShownFrame>& frames, double piece_end,
                                  double frame_time) {
  ASSERT_GE(frames.size(), 4u);
  for (std::size_t index = 0; index < frames.size(); ++index) {
    const ShownFrame& frame = frames[index];
    SCOPED_TRACE(::testing::Message() << "the frame at " << frame.shown);
    EXPECT_LE(std::abs(frame.position - frame.shown), 2 * frame_time);
    if (index > 0) {
      EXPECT_LT(frame.at - frames[index - 1].at, 3s) << "no freeze";
    }
  }
  EXPECT_GE(frames.back().shown, piece_end - 2.5) << "frames from near the end were shown";
}

// A decoder slower than the clock: what shows keeps following the clock,
// frames too late to show are dropped, and the picture never freezes.
TEST(Playback, FramesTooLateAreDropped) {
  testing::TempDir dir;
  // A stand-in for FFmpeg that writes a frame of 4 × 2 every 0.1 s for a 30 fps piece.
  testing::write_file(dir / "ffmpeg",
                      "#!/bin/sh\nfor i in $(seq 180); do head -c 12 /dev/zero; sleep 0.1; done\n", true);
  const auto source = dir / "a.mp4";
  RunningPlayer player({testing::file_piece(source, 0, 6)}, dir / "ffmpeg",
                       {{source, MediaInfo{.duration = 6, .picture = VideoInfo{.width = 4, .height = 2}}}});
  FrameLog log(*player.state);
  play(*player.state);
  ASSERT_TRUE(log.ended());
  EXPECT_GT(player.state->counters.figures().frames_dropped, 0u);
  expect_picture_follows_clock(log.frames(), 6, 1.0 / 30);
}

// A stand-in for FFmpeg that runs the real one after the shell lines
// `before` and passes its frames of 160 × 90 on at `rate` a second. One
// process paces them by the clock from the first frame, so that a busy
// machine slows the stand-in no more than it slows FFmpeg (a sleep and a
// read started for every frame fall far behind the rate there).
std::string paced_ffmpeg(int rate, std::string_view before = "") {
  return "#!/bin/sh\n" + std::string(before) +
         "ffmpeg \"$@\" | perl -e 'use Time::HiRes qw(time sleep); binmode STDIN; binmode STDOUT; $| = 1;"
         " my $next; while (read(STDIN, my $frame, 21600) == 21600) { my $now = time; $next //= $now;"
         " sleep($next - $now) if $next > $now; print $frame; $next += 1 / " +
         std::to_string(rate) + "; }'\n";
}

// A real decoder throttled to half the rate a 30 fps picture needs: the
// player skips ahead to the clock again and again, so frame events keep
// coming, each frame is the picture of its time, and its time follows the
// clock.
TEST(Playback, ADecoderAtHalfTheNeededRateIsCaughtUpWithTheClock) {
  testing::TempDir dir;
  const auto file = testing::make_coded_video(dir / "a.mp4", {.seconds = 8});
  testing::write_file(dir / "slow-ffmpeg", paced_ffmpeg(15), true);
  RunningPlayer player({testing::file_piece(file, 0, 6)}, dir / "slow-ffmpeg",
                       {{file, MediaInfo{.duration = 8, .picture = VideoInfo{.width = 160, .height = 90}}}});
  FrameLog log(*player.state);
  play(*player.state);
  ASSERT_TRUE(log.ended());
  const auto frames = log.frames();
  expect_picture_follows_clock(frames, 6, 1.0 / 30);
  for (const ShownFrame& frame : frames) {
    const auto expected = std::llround(frame.shown * 30);
    EXPECT_EQ(testing::coded_frame_number(*frame.frame, expected), expected)
        << "the frame at " << frame.shown;
  }
}

// The same decoder, with a start of a new FFmpeg held up as on a busy
// machine while the stand-by, started ahead, only seeks: the catch-up after
// the slow start is aimed by what a stand-by takes, so the picture waits
// for the slow start and then a stand-by's frame, not seconds more for a
// stand-by frame that is in hand long before.
TEST(Playback, ASlowNewDecoderDoesNotHoldBackTheStandByCatchUpAfterIt) {
  testing::TempDir dir;
  const auto file = testing::make_coded_video(dir / "a.mp4", {.seconds = 10});
  // Every new FFmpeg after the first waits this long (seconds) before it
  // runs; the stand-by (which reads its list) does not.
  constexpr int slow_start = 2;
  testing::write_file(dir / "slow-start-ffmpeg",
                      paced_ffmpeg(15, "case \"$*\" in *concat*) ;; *) [ -e \"$0.ran\" ] && sleep " +
                                           std::to_string(slow_start) + "; touch \"$0.ran\" ;; esac\n"),
                      true);
  RunningPlayer player({testing::file_piece(file, 0, 9)}, dir / "slow-start-ffmpeg",
                       {{file, MediaInfo{.duration = 10, .picture = VideoInfo{.width = 160, .height = 90}}}});
  FrameLog log(*player.state);
  play(*player.state);
  ASSERT_TRUE(log.ended());
  const auto frames = log.frames();
  ASSERT_GE(frames.size(), 4u);
  EXPECT_GE(player.state->counters.figures().standbys_aimed, 1u) << "stand-bys caught up";
  // The longest stretch of the piece with no picture. Aimed by the slow
  // start, the stand-by's frame would come the longest a catch-up aims
  // ahead (4 s) after the slow start's frame, however quick the stand-by.
  double longest = 0;
  for (std::size_t index = 1; index < frames.size(); ++index)
    longest = std::max(longest, frames[index].shown - frames[index - 1].shown);
  EXPECT_LT(longest, slow_start + 4) << "the picture stood still the longest";
}

// A decoder that always gives its last frame too late to show (half a
// second after its time): it is counted as dropped, but still put on screen when
// the decoder ends, so the picture the piece ends on is its last.
TEST(Playback, ALastFrameThatComesLateIsStillTheOneLeftOnScreen) {
  testing::TempDir dir;
  const auto file = testing::make_coded_video(dir / "a.mp4", {.seconds = 3});
  // Passes the first 59 frames of 160 × 90 on at once (they wait in the
  // pipe for their time), the 60th 2.5 s later, and nothing after it.
  testing::write_file(dir / "late-ffmpeg",
                      "#!/bin/sh\nffmpeg \"$@\" | { head -c " + std::to_string(59 * 21600) +
                          "; sleep 2.5; head -c 21600; }\n",
                      true);
  // The piece is followed by a black one, so that the clock runs on past
  // the piece's end while the last frame is held back.
  RunningPlayer player({testing::file_piece(file, 0, 2), PlanPiece{.start = 2, .length = 1.5}},
                       dir / "late-ffmpeg",
                       {{file, MediaInfo{.duration = 3, .picture = VideoInfo{.width = 160, .height = 90}}}});
  play(*player.state);
  ASSERT_TRUE(player.ended());
  EXPECT_GE(player.state->counters.figures().frames_dropped, 1u);
  EXPECT_EQ(player.shown_frame_number(59), 59) << "the last frame stays";
}

TEST(Playback, BackToBackPiecesJoinWithThePreparedDecoder) {
  testing::TempDir dir;
  const auto file = testing::make_coded_video(dir / "a.mp4", {.seconds = 3});
  // The same file twice, the second piece picking up where the first ends.
  RunningPlayer player({testing::file_piece(file, 0, 1.5), testing::file_piece(file, 1.5, 1.5, 1.5)});
  ASSERT_TRUE(player.presented_at(0));
  play(*player.state);
  ASSERT_TRUE(player.ended());
  const PlayerFigures figures = player.state->counters.figures();
  // A busy machine may make the picture fall behind and a decoder start
  // again ahead to catch up; the join itself starts none.
  EXPECT_EQ(figures.decoders_started - figures.catch_ups, 2u)
      << "one per piece: the second was prepared ahead";
  EXPECT_TRUE(player.presented_from(1.5)) << "the second piece played";
}

// Footage still downloading: its piece grows while it plays. The playback
// follows the growth with the decoder it has, and shows the frames past the
// old end without starting another.
TEST(Playback, APieceThatGrowsWhilePlayingPlaysOnWithItsDecoder) {
  testing::TempDir dir;
  const auto file = testing::make_coded_video(dir / "a.mp4", {.seconds = 3});
  RunningPlayer player({testing::file_piece(file, 0, 1.2)});
  ASSERT_TRUE(player.presented_at(0));
  play(*player.state);
  ASSERT_TRUE(player.presented_from(0.3));
  replace_plan(*player.state, {testing::file_piece(file, 0, 3)});
  ASSERT_TRUE(player.presented_from(2.0));
  EXPECT_EQ(player.state->counters.figures().decoders_started, 1u) << "no new decoder at the old end";
  EXPECT_EQ(player.shown_frame_number(std::llround(*shown_time(*player.state) * 30)),
            std::llround(*shown_time(*player.state) * 30));
}

FootagePiece footage_piece(double start, double end, const std::filesystem::path& file, double origin = 0) {
  FootagePiece piece;
  piece.start = start;
  piece.end = end;
  piece.location = file.string();
  piece.origin = origin;
  return piece;
}

struct FootageFiles {
  testing::TempDir dir;
  // Footage of a 4.5 s VOD: 0–1.5 s and 3–4.5 s, each named by the VOD's frames.
  std::filesystem::path first = testing::make_coded_video(dir / "first.mp4", {.seconds = 1.5});
  std::filesystem::path second =
      testing::make_coded_video(dir / "second.mp4", {.seconds = 1.5, .first_frame = 90});
  Plan plan() const {
    return build_plan(4.5, {footage_piece(0, 1.5, first), footage_piece(3, 4.5, second, 3)});
  }
};

TEST(Playback, AGapPlaysThroughAsBlack) {
  FootageFiles footage;
  RunningPlayer player(footage.plan());
  ASSERT_TRUE(player.presented_at(0));
  play(*player.state);
  // Into the gap: nothing is shown there, the last picture stays the latest.
  ASSERT_TRUE(testing::eventually([&] { return player_position(*player.state) > 2; }, 20s));
  EXPECT_FALSE(shown_time(*player.state));
  EXPECT_EQ(player.shown_frame_number(44), 44);
  ASSERT_TRUE(player.ended());
  // The second file played after the gap (its first frames may come late on a busy machine).
  const auto records = player.recorder->records();
  EXPECT_TRUE(std::any_of(records.begin(), records.end(), [](const PlayerRecord& record) {
    return record.event == PlayerEvent::frame && record.shown && *record.shown >= 3 && *record.shown < 4.5;
  }));
  EXPECT_EQ(player.shown_frame_number(134), 134);
}

TEST(Playback, HoldingAtGapsWaitsForFootage) {
  FootageFiles footage;
  RunningPlayer player(footage.plan());
  rebase_clock(*player.state, true);
  ASSERT_TRUE(player.presented_at(0));
  play(*player.state);
  ASSERT_TRUE(testing::eventually(
      [&] { return !shown_time(*player.state) && player_position(*player.state) == 1.5; }, 20s));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(player_position(*player.state), 1.5) << "held at the start of the gap";
  EXPECT_TRUE(player_is_playing(*player.state));
  EXPECT_EQ(player.recorder->count(PlayerEvent::ended), 0u);

  // The footage arrives: the whole VOD in one file.
  const auto whole = testing::make_coded_video(footage.dir / "whole.mp4", {.seconds = 4.5});
  const auto since = player.recorder->records().size();
  replace_plan(*player.state, build_plan(4.5, {footage_piece(0, 4.5, whole)}));
  ASSERT_TRUE(player.presented_at(1.5, since));
  ASSERT_TRUE(player.ended());
  EXPECT_EQ(player.shown_frame_number(134), 134);
}

TEST(Playback, ADecoderThatCantStartHoldsWithoutAPicture) {
  testing::TempDir dir;
  RunningPlayer player(
      {testing::file_piece(dir / "a.mp4", 0, 0.5)}, dir / "no-ffmpeg",
      {{dir / "a.mp4", MediaInfo{.duration = 0.5, .picture = VideoInfo{.width = 64, .height = 36}}}});
  play(*player.state);
  ASSERT_TRUE(testing::eventually([&] { return player_position(*player.state) == 0.5; }, 20s))
      << "the clock runs on";
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(player.recorder->count(PlayerEvent::ended), 0u);
  EXPECT_EQ(player.recorder->count(PlayerEvent::frame), 0u);
  EXPECT_FALSE(latest_frame(*player.state));
}

TEST(Playback, ATruncatedFileKeepsItsLastFrameUntilThePieceEnds) {
  testing::TempDir dir;
  const auto whole = testing::copy_to_transport_stream(
      testing::make_coded_video(dir / "a.mp4", {.seconds = 3}), dir / "a.ts");
  const auto size = std::filesystem::file_size(whole);
  std::filesystem::resize_file(whole, size / 2);
  RunningPlayer player({testing::file_piece(whole, 0, 3)}, "ffmpeg",
                       {{whole, MediaInfo{.duration = 3, .picture = VideoInfo{.width = 160, .height = 90}}}});
  ASSERT_TRUE(player.presented_at(0));
  play(*player.state);
  ASSERT_TRUE(player.ended());
  const auto records = player.recorder->records();
  std::optional<double> last_shown;
  for (const auto& record : records)
    if (record.event == PlayerEvent::frame) last_shown = record.shown;
  ASSERT_TRUE(last_shown);
  EXPECT_LT(*last_shown, 2.5) << "the file ran out early";
  EXPECT_TRUE(latest_frame(*player.state)) << "its last frame stayed";
  EXPECT_EQ(player_position(*player.state), 3);
}

TEST(Playback, AStalledDecoderHoldsUpNeitherASeekNorTheEnd) {
  testing::TempDir dir;
  // A stand-in for FFmpeg that starts and then never writes.
  testing::write_file(dir / "ffmpeg", "#!/bin/sh\nexec sleep 300\n", true);
  const auto source = dir / "a.mp4";
  std::weak_ptr<PlayerState> weak;
  {
    RunningPlayer player(
        {testing::file_piece(source, 0, 10)}, dir / "ffmpeg",
        {{source, MediaInfo{.duration = 10, .picture = VideoInfo{.width = 64, .height = 36}}}});
    weak = player.state;
    ASSERT_TRUE(testing::eventually([&] { return player.state->counters.figures().decoders_started >= 1; }));
    seek(*player.state, 5);
    ASSERT_TRUE(testing::eventually([&] { return player.state->counters.figures().decoders_started >= 2; }))
        << "the seek started a new decoder though the old one never answered";
  }
  // Stopped and released: the threads let the state go and no child is left.
  EXPECT_TRUE(testing::eventually([&] { return weak.expired(); }));
  EXPECT_TRUE(testing::eventually([&] { return testing::live_children("sleep").empty(); }));
}

TEST(Playback, AStalledProbeEndsWithThePlayer) {
  testing::TempDir dir;
  testing::write_file(dir / "ffmpeg", "#!/bin/sh\nexec sleep 300\n", true);
  testing::write_file(dir / "a.mp4", "");
  std::weak_ptr<PlayerState> weak;
  {
    RunningPlayer player({testing::file_piece(dir / "a.mp4", 0, 10)}, dir / "ffmpeg");
    weak = player.state;
    ASSERT_TRUE(testing::eventually([] { return !testing::live_children("sleep").empty(); }))
        << "the playback probes the file";
  }
  EXPECT_TRUE(testing::eventually([&] { return weak.expired(); }));
  EXPECT_TRUE(testing::eventually([&] { return testing::live_children("sleep").empty(); }));
}

TEST(Playback, NoFFmpegOutlivesTheStopAndTheLastReference) {
  testing::TempDir dir;
  const auto file = testing::make_coded_video(dir / "a.mp4", {.seconds = 4});
  std::weak_ptr<PlayerState> weak;
  {
    RunningPlayer player({testing::file_piece(file, 0, 2), testing::file_piece(file, 2, 2, 2)});
    weak = player.state;
    play(*player.state);
    ASSERT_TRUE(player.presented_from(31.0 / 30));
    ASSERT_FALSE(testing::live_children().empty());
  }
  EXPECT_TRUE(testing::eventually([&] { return weak.expired(); }));
  EXPECT_TRUE(testing::eventually([&] { return testing::live_children().empty(); }));
}

}  // namespace
}  // namespace wq
