// The video commands through the dispatcher over a real library; no job
// thread runs, so requests stay queued.

#include "desktop/fetching/video_commands.h"

#include <gtest/gtest.h>

#include "core/store/paths.h"
#include "core/testing/recording_events.h"
#include "core/testing/scoped_env.h"
#include "core/vods/testing/row_fixture.h"
#include "core/vods/vod_files.h"
#include "desktop/app_core/core_state.h"
#include "desktop/commands/registry.h"
#include "desktop/commands/testing/answer_of.h"
#include "desktop/fetching/video_job.h"
#include "desktop/shell/managed_state.h"

namespace wq {
namespace {

// Both VODs start without a recorded video; only `local` gets a `source_path`. The fixture and the
// managed state share `videos`, so a test can look into the very queue the commands fill.
class VideoCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vod = library.add_vod("v1");
    local = library.add_vod("v2");
    library.exec("UPDATE vods SET source_path = '/home/me/a.mp4' WHERE id = ?", local);
    // The commands work on connections of their own, while the tests set up and check rows through
    // `library`. What a test reads back is therefore what a command really stored.
    core = std::make_shared<CoreState>(library.db().paths, library.open_again(), library.open_again(),
                                       library.open_again());
    state.manage(core);
    state.manage(videos);
    register_video_commands(registry);
  }
  // Folds an answer into one string so that a check is a single comparison: an error becomes "! "
  // and its message, anything else its JSON text. A command with nothing to return thus reads
  // "null", an empty list "[]".
  std::string call(const std::string& name, nlohmann::json args) {
    CommandDispatcher dispatcher(registry, CommandEnv{&state, nullptr, &events, nullptr});
    Answer answer = testing::dispatched_answer(dispatcher, name, std::move(args));
    return answer.kind == Answer::Kind::error ? "! " + answer.bytes : answer.value.dump();
  }

  testing::RowLibrary library;
  int64_t vod = 0, local = 0;
  ManagedState state;
  std::shared_ptr<CoreState> core;
  std::shared_ptr<VideoState> videos = std::make_shared<VideoState>();
  testing::RecordingEvents events;
  CommandRegistry registry;
};

TEST_F(VideoCommandsTest, RequestsQueueOnceAndStopTakesThemBack) {
  const std::string id = std::to_string(vod);
  // A height outside the offered qualities is refused even for a VOD that could be fetched, and
  // nothing is queued.
  EXPECT_EQ(call("keep_video", {{"id", vod}, {"height", 900u}}), "! That isn't one of the video qualities.");
  EXPECT_EQ(call("keep_video", {{"id", vod + 100}}), "! That VOD is gone.");
  EXPECT_EQ(call("keep_video", {{"id", local}}), "null");  // plays from its own file
  EXPECT_EQ(call("video_downloads", nlohmann::json::object()), "[]");
  EXPECT_EQ(call("keep_video", {{"id", vod}, {"height", 720u}}), "null");
  // The repeat names no height. The waiting entry must keep the 720 of the first request, which
  // the queue check below confirms, rather than being replaced or joined by a second one.
  EXPECT_EQ(call("keep_video", {{"id", vod}}), "null");
  EXPECT_EQ(call("video_downloads", nlohmann::json::object()), "[" + id + "]");
  EXPECT_EQ(videos->queue.snapshot().second.front().height, 720u);
  ASSERT_EQ(events.events().size(), 1u) << "the second request sends nothing";
  // A queued request is announced with progress 0.0, not null, because null progress is how the
  // page learns that a request ended.
  EXPECT_EQ(events.events()[0].payload,
            nlohmann::json::parse(R"({"id":)" + id + R"(,"progress":0.0,"error":null,"streamed":false})"));

  EXPECT_EQ(call("stop_video", {{"id", vod}}), "null");
  EXPECT_EQ(call("video_downloads", nlohmann::json::object()), "[]");
  // Nothing ran, so the command itself says the request ended.
  ASSERT_EQ(events.events().size(), 2u);
  EXPECT_EQ(events.events()[1].payload["progress"], nullptr);
}

// Another site's VOD whose whole stretch downloads is fetching its video to
// transcribe it, unless the video is already kept.
TEST_F(VideoCommandsTest, AVodThatHasItsVideoAnswersNullBeforeAnythingElse) {
  const std::filesystem::path root = library.db().paths.root;
  library.exec("UPDATE vods SET platform = 'vimeo' WHERE id = ?1", vod);
  // A stretch from 0 with a NULL end covers the whole VOD, which is the case the refusal below is
  // about.
  library.exec("INSERT INTO stretches (vod_id, start, end, status) VALUES (?1, 0, NULL, 'downloading')", vod);
  EXPECT_EQ(call("keep_video", {{"id", vod}}), "! Its video is already downloading, to transcribe it.");

  testing::write_file(media_file_with_ext(root, vod, "mp4"), "video");
  // The stretch stays 'downloading', so only the recorded file differs from the call above. The
  // null answer shows that the check for a kept video comes before the one for a running download.
  ASSERT_TRUE(set_vod_video_file(library.db(), vod, media_file_with_ext(root, vod, "mp4").string()));
  EXPECT_EQ(call("keep_video", {{"id", vod}}), "null");
  EXPECT_TRUE(videos->queue.snapshot().second.empty());
  // The refused call and the one with nothing to do both leave the queue and the page alone.
  EXPECT_TRUE(events.events().empty());
}

// A VOD whose video goes keeps its place in the library; a storyboard that
// can't be read goes with the video and the VOD is queued for a new one.
TEST_F(VideoCommandsTest, DeletingAVideoKeepsTheVod) {
  const std::filesystem::path root = library.db().paths.root;
  const std::filesystem::path video = media_file_with_ext(root, vod, "mp4");
  const std::filesystem::path board = storyboard_path(root, vod, video);
  testing::write_file(video, "video");
  // The board has the right path but unreadable content, so it can't outlive the video it was made
  // from.
  testing::write_file(board, "not a storyboard");
  ASSERT_TRUE(set_vod_video_file(library.db(), vod, video.string()));

  EXPECT_EQ(call("delete_video", {{"id", vod + 100}}), "! That VOD is gone.");
  // A stretch of the first 300 seconds that still waits for transcription is enough to hold the
  // whole video.
  library.exec("INSERT INTO stretches (vod_id, start, end, status) VALUES (?1, 0, 300, 'queued')", vod);
  EXPECT_EQ(call("delete_video", {{"id", vod}}), "! Its video is still in use: wait until it's transcribed.");
  EXPECT_TRUE(std::filesystem::exists(video));

  // A paused stretch no longer holds the video, so the same call now goes through.
  library.exec("UPDATE stretches SET status = 'paused' WHERE vod_id = ?1", vod);
  EXPECT_EQ(call("delete_video", {{"id", vod}}), "null");
  EXPECT_FALSE(std::filesystem::exists(video));
  EXPECT_FALSE(std::filesystem::exists(board));
  // The file and its record must go together: a row still naming a deleted file would make the VOD
  // count as kept, and `keep_video` would then fetch nothing.
  EXPECT_EQ(vod_video_file(library.db(), vod).value(), std::nullopt);
  EXPECT_EQ(core->jobs.storyboards.snapshot().second, std::vector<int64_t>{vod});
  ASSERT_FALSE(events.events().empty());
  EXPECT_EQ(events.events().back().name, "vod");
}

// Two VODs have videos and one of them has a stretch being transcribed, so the answer, the number
// of videos deleted, is 1.
TEST_F(VideoCommandsTest, DeletingAllVideosSparesThoseBeingTranscribed) {
  const std::filesystem::path root = library.db().paths.root;
  const int64_t other = library.add_vod("v3");
  for (int64_t id : {vod, other}) {
    testing::write_file(media_file_with_ext(root, id, "mp4"), "video");
    ASSERT_TRUE(set_vod_video_file(library.db(), id, media_file_with_ext(root, id, "mp4").string()));
  }
  library.exec("INSERT INTO stretches (vod_id, start, end, status) VALUES (?1, 0, 300, 'transcribing')", vod);

  EXPECT_EQ(call("delete_all_videos", nlohmann::json::object()), "1");
  EXPECT_TRUE(std::filesystem::exists(media_file_with_ext(root, vod, "mp4")));
  EXPECT_FALSE(std::filesystem::exists(media_file_with_ext(root, other, "mp4")));
  EXPECT_EQ(vod_video_file(library.db(), other).value(), std::nullopt);
}

}  // namespace
}  // namespace wq
