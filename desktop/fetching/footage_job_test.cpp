// The "footage" job thread end to end on a real library: a stand-in yt-dlp
// that copies a fixture video from a loopback server with the real FFmpeg.

#include "desktop/fetching/footage_job.h"

#include <gtest/gtest.h>

#include <chrono>

#include "core/fetch/testing/ytdlp_fixture.h"
#include "core/media/testing/media_fixtures.h"
#include "core/store/paths.h"
#include "core/testing/fixture_http_server.h"
#include "core/testing/proc_scan.h"
#include "core/testing/recording_events.h"
#include "core/testing/scoped_env.h"
#include "core/vods/testing/row_fixture.h"
#include "desktop/app_core/core_state.h"
#include "desktop/fetching/footage_queue.h"
#include "desktop/shell/managed_state.h"

namespace wq {
namespace {

namespace fs = std::filesystem;

class FootageJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = library.db().paths.root;
    fs::create_directories(bin_dir(root));
    testing::make_test_video(dir / "video.mp4");
    server.route("/video.mp4", testing::FixtureResponse::file(dir / "video.mp4"));
    vod = library.add_vod("v1", 2.0);
    library.exec("UPDATE vods SET platform = 'generic', url = ? WHERE id = ?", server.url("/watch"), vod);
    core = std::make_shared<CoreState>(library.db().paths, library.open_again(), library.open_again(),
                                       library.open_again());
    core->media = {"http://127.0.0.1:9", "media-token", "footage-token"};
    state.manage(core);
    state.manage(queue);
    state.manage(std::make_shared<FootageSlot>());
  }

  // The `footage` events so far, once there are `count` of them.
  std::vector<nlohmann::json> footage_events(std::size_t count) {
    std::vector<nlohmann::json> found;
    events.wait_until([&](const auto& kept) {
      found.clear();
      for (const auto& event : kept)
        if (event.name == "footage") found.push_back(event.payload);
      return found.size() >= count;
    });
    EXPECT_EQ(found.size(), count);
    return found;
  }
  std::size_t section_downloads() {
    std::size_t count = 0;
    for (const auto& call : testing::stand_in_calls(bin_dir(root)))
      count += std::ranges::find(call, "--download-sections") != call.end();
    return count;
  }

  testing::ScopedNoProxy no_proxy;
  testing::TempDir dir;
  testing::RowLibrary library;
  fs::path root;
  testing::FixtureHttpServer server;
  int64_t vod = 0;
  std::shared_ptr<CoreState> core;
  std::shared_ptr<FootageQueue> queue = std::make_shared<FootageQueue>();
  ManagedState state;
  testing::RecordingEvents events;
};

TEST_F(FootageJobTest, RequestsAreFetchedOnceAndEachEndIsTold) {
  testing::stand_in_ytdlp(bin_dir(root), testing::copying_ytdlp_script(server.url("/video.mp4"), "    pass"));
  // Queued before the job runs: the repeat is dropped, the one that differs
  // only in its end is covered by the first one's file.
  queue->request({{vod, 0.5, 1.5}, {vod, 0.5, 1.5}, {vod, 0.5, 1.0}, {vod + 100, 0, 1}});
  ASSERT_TRUE(start_footage_job(state, events));

  const auto ends = footage_events(3);
  EXPECT_EQ(ends, (std::vector<nlohmann::json>{{{"vod_id", vod}, {"error", nullptr}},
                                               {{"vod_id", vod}, {"error", nullptr}},
                                               {{"vod_id", vod + 100}, {"error", "That VOD is gone."}}}));
  EXPECT_EQ(section_downloads(), 1u);
  EXPECT_TRUE(fs::exists(footage_file_path(root, footage_key(vod, 0, 2))));
}

// Deleting a VOD drops its footage: the download under way is cancelled
// quietly.
TEST_F(FootageJobTest, DroppingAVodCancelsItsDownloadQuietly) {
  testing::stand_in_ytdlp(bin_dir(root),
                          testing::copying_ytdlp_script(server.url("/video.mp4"), "    time.sleep(60)"));
  ASSERT_TRUE(start_footage_job(state, events));
  queue->request({{vod, 0.5, 1.5}});
  ASSERT_TRUE(testing::eventually([&] { return section_downloads() > 0; }, std::chrono::minutes(1)));
  queue->drop(vod);

  EXPECT_EQ(footage_events(1), (std::vector<nlohmann::json>{{{"vod_id", vod}, {"error", nullptr}}}));
  EXPECT_FALSE(fs::exists(footage_file_path(root, footage_key(vod, 0, 2))));
}

}  // namespace
}  // namespace wq
