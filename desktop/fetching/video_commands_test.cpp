// The video commands through the dispatcher over a real library; no job
// thread runs, so requests stay queued.

#include "desktop/fetching/video_commands.h"

#include <gtest/gtest.h>

#include "core/testing/recording_events.h"
#include "core/testing/scoped_env.h"
#include "core/vods/testing/row_fixture.h"
#include "desktop/app_core/core_state.h"
#include "desktop/commands/registry.h"
#include "desktop/commands/testing/answer_of.h"
#include "desktop/fetching/video_job.h"

namespace wq {
namespace {

class VideoCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vod = library.add_vod("v1");
    local = library.add_vod("v2");
    library.exec("UPDATE vods SET source_path = '/home/me/a.mp4' WHERE id = ?", local);
    LibraryPaths paths{dir / "data", dir / "root", std::nullopt};
    state.manage(
        std::make_shared<CoreState>(paths, library.open_again(), library.open_again(), library.open_again()));
    state.manage(videos);
    register_video_commands(registry);
  }
  std::string call(const std::string& name, nlohmann::json args) {
    CommandDispatcher dispatcher(registry, CommandEnv{&state, nullptr, &events, nullptr});
    Answer answer = testing::dispatched_answer(dispatcher, name, std::move(args));
    return answer.kind == Answer::Kind::error ? "! " + answer.bytes : answer.value.dump();
  }

  testing::RowLibrary library;
  testing::TempDir dir;
  int64_t vod = 0, local = 0;
  ManagedState state;
  std::shared_ptr<VideoState> videos = std::make_shared<VideoState>();
  testing::RecordingEvents events;
  CommandRegistry registry;
};

TEST_F(VideoCommandsTest, RequestsQueueOnceAndStopTakesThemBack) {
  const std::string id = std::to_string(vod);
  EXPECT_EQ(call("keep_video", {{"id", vod}, {"height", 900u}}), "! That isn't one of the video qualities.");
  EXPECT_EQ(call("keep_video", {{"id", vod + 100}}), "! That VOD is gone.");
  EXPECT_EQ(call("keep_video", {{"id", local}}), "null");  // plays from its own file
  EXPECT_EQ(call("video_downloads", nlohmann::json::object()), "[]");
  EXPECT_EQ(call("keep_video", {{"id", vod}, {"height", 720u}}), "null");
  EXPECT_EQ(call("keep_video", {{"id", vod}}), "null");
  EXPECT_EQ(call("video_downloads", nlohmann::json::object()), "[" + id + "]");
  EXPECT_EQ(videos->slot.queue->entries.front().height, 720u);
  ASSERT_EQ(events.events().size(), 1u) << "the second request sends nothing";
  EXPECT_EQ(events.events()[0].payload,
            nlohmann::json::parse(R"({"id":)" + id + R"(,"progress":0.0,"error":null,"streamed":false})"));

  EXPECT_EQ(call("stop_video", {{"id", vod}}), "null");
  EXPECT_EQ(call("video_downloads", nlohmann::json::object()), "[]");
  // Nothing ran, so the command itself says the request ended.
  ASSERT_EQ(events.events().size(), 2u);
  EXPECT_EQ(events.events()[1].payload["progress"], nullptr);
}

}  // namespace
}  // namespace wq
