// Storyboard pictures of VOD and edit moments on a real library, with
// boards built by the storyboards job from videos the real FFmpeg made: the
// picture and the time it shows, boards still growing or gone stale, the
// edits' plans and the caches' bounds.

#include "desktop/vod_library/storyboard_frames.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/clips/testing/model_fixture.h"
#include "core/footage/footage_key.h"
#include "core/library_files/library_files.h"
#include "core/media/testing/media_fixtures.h"
#include "core/store/paths.h"
#include "core/testing/recording_events.h"
#include "desktop/app_core/core_state.h"
#include "desktop/app_core/footage_places.h"
#include "desktop/commands/testing/answer_of.h"
#include "desktop/shell/managed_state.h"
#include "desktop/vod_library/media_commands.h"
#include "desktop/vod_library/storyboard_job.h"
#include "desktop/vod_library/vod_library_state.h"

namespace wq {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class StoryboardFramesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = library.paths().root;
    core = std::make_shared<CoreState>(library.paths(), library.open_again(), library.open_again(),
                                       library.open_again());
    state.manage(core);
    state.manage(own);
    register_media_commands(registry);
    places = footage_places(*core, nullptr);
    places.running = [this] { return running; };
    // Thirty seconds with a keyframe every 2 s exactly.
    video = testing::make_media(
        root.parent_path() / "thirty.mp4",
        {"-f", "lavfi", "-i", "testsrc2=s=320x180:r=30:d=30", "-c:v", "libx264", "-preset", "veryfast",
         "-pix_fmt", "yuv420p", "-g", "60", "-keyint_min", "60", "-sc_threshold", "0"});
    vod = library.add_vod("local", 30);
    library.exec("UPDATE vods SET source_path = ?2, platform = 'local' WHERE id = ?1", vod, video.string());
  }

  // Builds the VOD's boards; with `batches`, stops after that many.
  void build(int batches = 0) {
    std::atomic<bool> stop{false};
    int done = 0;
    if (batches > 0)
      core->plays_without_vod.value = [&](int64_t) {
        if (++done >= batches) stop = true;
        return false;
      };
    make_storyboard(*core, events, vod, stop);
    core->plays_without_vod.value = nullptr;
  }
  // The time of the answer and whether its picture is the board's picture
  // of that time; none for an empty answer.
  std::optional<double> frame(Doc doc, double time, double within = 0.1, double inside_offset = 0) {
    const std::string answer = storyboard_frame_at(*core, own->storyboards, places, doc, time, within);
    if (answer.empty()) return std::nullopt;
    double shown = 0;
    EXPECT_GE(answer.size(), 8u);
    std::memcpy(&shown, answer.data(), sizeof shown);
    auto board = open_storyboard(storyboard_path(root, vod, video));
    EXPECT_TRUE(board);
    EXPECT_EQ(answer.substr(8), read_storyboard_frame(*board, shown - inside_offset).value_or("!"));
    return shown;
  }
  std::optional<int64_t> front_of_queue() {
    const auto waiting = core->jobs.storyboards.snapshot().second;
    return waiting.empty() ? std::nullopt : std::optional(waiting.front());
  }

  testing::ModelLibrary library;
  testing::RecordingEvents events;
  std::shared_ptr<CoreState> core;
  std::shared_ptr<VodLibraryState> own = std::make_shared<VodLibraryState>();
  ManagedState state;
  CommandRegistry registry;
  FootagePlaces places;
  std::optional<RunningFootage> running;
  fs::path root, video;
  int64_t vod = 0;
};

TEST_F(StoryboardFramesTest, AVodsMomentShowsTheKeyframeOnScreen) {
  build();
  const Doc doc{Doc::Kind::vod, vod};
  EXPECT_EQ(frame(doc, 5.0), 4.0);
  EXPECT_EQ(frame(doc, 0.0), 0.0);
  EXPECT_EQ(frame(doc, 29.9), 28.0);

  // Through the command: the time little-endian, then the JPEG.
  CommandDispatcher dispatcher(registry, CommandEnv{&state, nullptr, &events, nullptr});
  const Answer answer =
      testing::dispatched_answer(dispatcher, "storyboard_frame",
                                 {{"doc", {{"kind", "vod"}, {"id", vod}}}, {"time", 17.5}, {"within", 1.0}});
  ASSERT_EQ(answer.kind, Answer::Kind::raw) << answer.bytes;
  ASSERT_GT(answer.bytes.size(), 8u);
  EXPECT_EQ(answer.bytes.substr(0, 8), std::string("\0\0\0\0\0\0\x30\x40", 8));  // 16.0
  EXPECT_TRUE(answer.bytes.substr(8).starts_with("\xFF\xD8"));

  // No board yet: nothing, and the VOD goes first in the queue.
  const int64_t waiting = library.add_vod("waiting", 30);
  library.exec("UPDATE vods SET source_path = ?2 WHERE id = ?1", waiting, video.string() + ".copy");
  fs::copy_file(video, video.string() + ".copy");
  core->jobs.storyboards.queue_job(vod);
  EXPECT_EQ(frame({Doc::Kind::vod, waiting}, 5.0), std::nullopt);
  EXPECT_EQ(front_of_queue(), waiting);

  // A site's VOD without a file, and one whose footage is still downloading.
  const int64_t site = library.add_vod("site", 600);
  EXPECT_EQ(frame({Doc::Kind::vod, site}, 5.0), std::nullopt);
  running = RunningFootage{root / "work" / "x.part.mkv", site, 0, 100, 100};
  EXPECT_EQ(frame({Doc::Kind::vod, site}, 5.0), std::nullopt);
  EXPECT_EQ(front_of_queue(), waiting);
}

// While a board grows: where the slot and the next are built, the keyframe
// on screen; elsewhere the nearest picture within max(within, interval).
// The cached board follows the file as it grows.
TEST_F(StoryboardFramesTest, AGrowingBoardAnswersNearPictures) {
  build(1);  // slots 7, 3, 11, 1, 5, 9, 13 and 0
  const Doc doc{Doc::Kind::vod, vod};
  EXPECT_EQ(frame(doc, 14.5), 14.0);
  EXPECT_EQ(front_of_queue(), vod);
  EXPECT_EQ(frame(doc, 16.5), 18.0);
  EXPECT_EQ(frame(doc, 28.9), std::nullopt);
  EXPECT_EQ(frame(doc, 28.9, 3.0), 26.0);
  build();
  EXPECT_EQ(frame(doc, 16.5), 16.0);
  EXPECT_EQ(own->storyboards.open_storyboards.size(), 1u);
}

TEST_F(StoryboardFramesTest, AChangedFileDropsItsBoard) {
  build();
  const Doc doc{Doc::Kind::vod, vod};
  ASSERT_EQ(frame(doc, 5.0), 4.0);
  ASSERT_TRUE(touch_file(video, std::chrono::system_clock::now() + 1h));
  EXPECT_EQ(frame(doc, 5.0), std::nullopt);
  EXPECT_EQ(front_of_queue(), vod);
  EXPECT_TRUE(own->storyboards.open_storyboards.empty());
}

// An edit's moment shows at the edit time its picture plays; a stretch no
// file covers shows nothing; after the end, the last piece answers.
TEST_F(StoryboardFramesTest, AnEditsMomentIsFoundThroughItsPlan) {
  build();
  const int64_t site = library.add_vod("site", 600);
  const int64_t edit = library.new_edit();
  library.piece(edit, site, 0, 5, 0);
  library.piece(edit, vod, 10, 20, 1);
  const Doc doc{Doc::Kind::edit, edit};
  EXPECT_EQ(frame(doc, 3.0), std::nullopt);
  // The second piece plays VOD 10 s at edit time 5 s.
  EXPECT_EQ(frame(doc, 7.0, 0.1, -5.0), 7.0);     // VOD 12 s
  EXPECT_EQ(frame(doc, 100.0, 0.1, -5.0), 23.0);  // VOD 28 s, the last keyframe

  // The plan is kept while the edit stays the same, for 2 s at most.
  auto& plans = own->storyboards.storyboard_plans;
  const auto made = plans.at(edit).made;
  frame(doc, 7.0, 0.1, -5.0);
  EXPECT_EQ(plans.at(edit).made, made);
  library.exec("UPDATE clips SET revision = revision + 1 WHERE id = ?1", edit);
  library.exec("DELETE FROM items WHERE clip_id = ?1 AND vod_id = ?2", edit, site);
  EXPECT_EQ(frame(doc, 2.0, 0.1, -10.0), 2.0);
  EXPECT_NE(plans.at(edit).made, made);
  plans.at(edit).made -= 3s;
  const auto aged = plans.at(edit).made;
  frame(doc, 2.0, 0.1, -10.0);
  EXPECT_NE(plans.at(edit).made, aged);
}

TEST_F(StoryboardFramesTest, ThirtyThreeOpenBoardsAreDroppedForAnother) {
  build();
  for (int i = 0; i < 33; ++i)
    own->storyboards.open_storyboards[root / std::to_string(i)] = StoryboardIndex{};
  EXPECT_EQ(frame({Doc::Kind::vod, vod}, 5.0), 4.0);
  EXPECT_EQ(own->storyboards.open_storyboards.size(), 1u);
}

}  // namespace
}  // namespace wq
