// The "videos" job thread end to end on a real library: a stand-in yt-dlp
// that fetches a fixture video from a loopback server with the real FFmpeg,
// and the real FFmpeg for the remux and the probes.

#include "desktop/fetching/video_job.h"

#include <gtest/gtest.h>

#include "core/fetch/testing/ytdlp_fixture.h"
#include "core/footage/footage_download.h"
#include "core/footage/footage_remux.h"
#include "core/media/testing/media_fixtures.h"
#include "core/store/paths.h"
#include "core/testing/fixture_http_server.h"
#include "core/testing/recording_events.h"
#include "core/testing/scoped_env.h"
#include "core/vods/testing/row_fixture.h"
#include "core/vods/vod_files.h"
#include "desktop/app_core/core_state.h"
#include "desktop/shell/managed_state.h"

namespace wq {
namespace {

namespace fs = std::filesystem;
using testing::FixtureResponse;

// Every test starts with the job thread already waiting on an empty queue. A test queues a
// request, waits for its closing event and then checks the events, the recorded file and the
// downloader's calls.
class VideoJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = library.db().paths.root;
    fs::create_directories(bin_dir(root));
    // The app data folder lies in the test's own temporary folder, so the job looks for its list
    // of playable formats there and not in the user's data.
    core = std::make_shared<CoreState>(LibraryPaths{dir / "data", root, std::nullopt}, library.open_again(),
                                       library.open_again(), library.open_again());
    core->media = {"http://127.0.0.1:9", "media-token", "footage-token"};
    state.manage(core);
    state.manage(videos);
    // `start_video_job` refuses to start without the core, the video state and the footage slot,
    // so all three are managed before the call below.
    state.manage(std::make_shared<FootageSlot>());
    ASSERT_TRUE(start_video_job(state, events));
  }

  // A two-second H.264 + AAC video (or `codecs`) served by the fixture.
  void serve_video(std::vector<std::string> codecs = {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
                                                      "yuv420p", "-c:a", "aac"}) {
    // Two generated inputs, a test picture and a tone, each two seconds long. `codecs` follows
    // them and so applies to the output.
    std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=2",
                                     "-f", "lavfi", "-i", "sine=frequency=440:duration=2"};
    args.insert(args.end(), codecs.begin(), codecs.end());
    // `+faststart` moves the MP4 index to the front of the file, so a reader on the network can
    // begin before the whole file has arrived.
    for (const char* more : {"-shortest", "-movflags", "+faststart"}) args.push_back(more);
    testing::make_media(dir / "video.mp4", args);
    server.route("/video.mp4", FixtureResponse::file(dir / "video.mp4"));
  }
  // The platform decides which way the job takes. The length of 2.0 matters too: without a known
  // length, another site's video would skip the footage and download whole.
  int64_t vod_of(const std::string& platform) {
    const int64_t id = library.add_vod("v-" + platform, 2.0);
    library.exec("UPDATE vods SET platform = ?, url = ? WHERE id = ?", platform, server.url("/watch"), id);
    return id;
  }

  // Queues the request as `keep_video` does and waits for its last event.
  nlohmann::json keep(int64_t vod_id) {
    videos->queue.queue_job({vod_id, 1080});
    std::optional<nlohmann::json> last;
    // Looks through all events kept so far for one of this VOD with null progress, which is how
    // the job ends a success, a cancel and a failure alike. It therefore works for requests that
    // are meant to fail, too.
    events.wait_until([&](const auto& kept) {
      for (const auto& event : kept)
        if (event.name == "video-progress" && event.payload["id"] == vod_id &&
            event.payload["progress"].is_null())
          last = event.payload;
      return last.has_value();
    });
    EXPECT_TRUE(last) << "the request never ended";
    // The expectation above has already failed the test if nothing came. The empty object only
    // lets the caller's checks run on.
    return last.value_or(nlohmann::json::object());
  }
  std::vector<nlohmann::json> progress_of(int64_t vod_id) {
    std::vector<nlohmann::json> found;
    for (const auto& event : events.events())
      if (event.name == "video-progress" && event.payload["id"] == vod_id) found.push_back(event.payload);
    return found;
  }
  // A failed lookup fails the test and then reads as no video.
  std::optional<std::string> recorded_video(int64_t vod_id) {
    auto file = vod_video_file(library.db(), vod_id);
    EXPECT_TRUE(file) << file.error().text();
    return file ? *file : std::nullopt;
  }
  // Whether each stand-in call was a section download ("-J" calls left out).
  std::vector<bool> downloads_were_sections() {
    // Calls stay in the order they were made, so {true, false} means a section was tried first and
    // a whole download followed.
    std::vector<bool> sections;
    for (const auto& call : testing::stand_in_calls(bin_dir(root)))
      if (std::ranges::find(call, "-J") == call.end())
        sections.push_back(std::ranges::find(call, "--download-sections") != call.end());
    return sections;
  }

  testing::ScopedNoProxy no_proxy;
  // Declared before the server, so it is destroyed after it: the video file the server hands out
  // is still there for as long as the server is.
  testing::TempDir dir;
  fs::path root;
  testing::RowLibrary library;
  testing::FixtureHttpServer server;
  std::shared_ptr<CoreState> core;
  std::shared_ptr<VideoState> videos = std::make_shared<VideoState>();
  ManagedState state;
  testing::RecordingEvents events;
};

TEST_F(VideoJobTest, AnotherSitesVideoStreamsThroughFootageAndIsRemuxed) {
  serve_video();
  testing::stand_in_ytdlp(bin_dir(root), testing::copying_ytdlp_script(server.url("/video.mp4"), "    pass"));
  const int64_t vod = vod_of("generic");

  // The closing event says `streamed` false although the video did stream, because `finish` sends
  // it the same way for both kinds of download.
  EXPECT_EQ(keep(vod),
            (nlohmann::json{{"id", vod}, {"progress", nullptr}, {"error", nullptr}, {"streamed", false}}));
  // One section call and no second download: the streamed way was enough by itself.
  EXPECT_EQ(downloads_were_sections(), std::vector<bool>{true});
  const fs::path video = media_file_with_ext(root, vod, "mp4");
  EXPECT_EQ(recorded_video(vod), video.string());
  EXPECT_EQ(testing::probe_stream_codecs(video), (std::vector<std::string>{"h264", "aac"}));
  // The remux writes to a temporary path first. Nothing may remain there once the video is
  // recorded.
  EXPECT_FALSE(fs::exists(remux_temporary_path(video)));
  EXPECT_TRUE(fs::is_empty(footage_dir(root))) << "the footage it came from is retired";
  // The download reported as streamed, within the download's share.
  bool streamed = false;
  for (const auto& progress : progress_of(vod))
    if (progress["streamed"] == true) {
      streamed = true;
      EXPECT_GT(progress["progress"].get<double>(), 0.0);
      EXPECT_LE(progress["progress"].get<double>(), 1.0);
    }
  EXPECT_TRUE(streamed);
  EXPECT_TRUE(std::ranges::any_of(events.events(), [](const auto& event) { return event.name == "vod"; }));
  EXPECT_EQ(core->jobs.storyboards.snapshot().second, std::vector<int64_t>{vod});
}

TEST_F(VideoJobTest, AFailedSectionFallsBackToTheWholeDownload) {
  serve_video();
  // The Python lines given to the script run for section downloads only. Here they fail the
  // section, while the whole download that follows still gets the video.
  testing::stand_in_ytdlp(
      bin_dir(root),
      testing::copying_ytdlp_script(server.url("/video.mp4"),
                                    "    sys.stderr.write('ERROR: Requested format is not available\\n')\n"
                                    "    sys.exit(1)"));
  const int64_t vod = vod_of("generic");

  // The failed section goes to the log and not to the page, which sees a request that ended well.
  EXPECT_EQ(keep(vod)["error"], nullptr);
  EXPECT_EQ(downloads_were_sections(), (std::vector<bool>{true, false}));
  const std::vector<nlohmann::json> progress = progress_of(vod);
  EXPECT_TRUE(std::ranges::any_of(progress, [](const auto& p) {
    return p["progress"] == 0.0 && p["streamed"] == false;
  })) << "the whole download starts over from 0, not streamed";
  const fs::path video = media_file_with_ext(root, vod, "mp4");
  EXPECT_EQ(recorded_video(vod), video.string());
  EXPECT_EQ(testing::probe_stream_codecs(video), (std::vector<std::string>{"h264", "aac"}));
  // The whole download's info file in the work folder has to be gone at the end as well.
  EXPECT_FALSE(fs::exists(work_dir(root) / ("video-" + std::to_string(vod) + ".info.json")));
}

// Twitch videos come whole; one in a format the web view doesn't play is
// deleted and the page told why.
TEST_F(VideoJobTest, AKnownSitesVideoComesWholeAndMustPlay) {
  // VP9 and Opus are valid in an MP4, so the download itself succeeds and the refusal comes from
  // the check of the formats.
  serve_video({"-c:v", "libvpx-vp9", "-deadline", "realtime", "-b:v", "100k", "-c:a", "libopus"});
  testing::stand_in_ytdlp(bin_dir(root), testing::copying_ytdlp_script(server.url("/video.mp4"), "    pass"));
  const int64_t vod = vod_of("twitch");

  EXPECT_EQ(keep(vod)["error"],
            "This video came in a format that doesn't play here (vp9 video, opus sound).");
  // Twitch is a known site, so no section is tried although the length is known.
  EXPECT_EQ(downloads_were_sections(), std::vector<bool>{false});
  EXPECT_EQ(recorded_video(vod), std::nullopt);
  EXPECT_FALSE(fs::exists(media_file_with_ext(root, vod, "mp4")));
  // A failed request doesn't go through `finish`, so no storyboard is queued for a video that
  // isn't there.
  EXPECT_TRUE(core->jobs.storyboards.snapshot().second.empty());
}

// The job list hears of the queue's changes: a request queued, taken and
// finished.
TEST_F(VideoJobTest, TheJobListHearsOfTheQueuesChanges) {
  // The test takes the job list's place as the listener, before anything is queued, so that the
  // first change is counted too.
  auto [notices, heard] = make_channel<std::monostate>();
  core->jobs.notices.with([&](std::optional<Sender<std::monostate>>& sender) { sender = notices; });
  // The downloader fails at once. That is enough here, because a failed request passes through the
  // same three changes of the queue as a successful one.
  testing::stand_in_ytdlp(bin_dir(root), "sys.exit(1)\n");
  keep(vod_of("twitch"));
  int count = 0;
  // Waits up to 30 seconds for each notice and leaves early if one doesn't come. With two notices
  // `count` stays at 2 and the check fails instead of hanging.
  for (std::optional<std::monostate> notice; count < 3; ++count)
    if (heard.receive_for(notice, std::chrono::seconds(30)) != ReceiveStatus::value) break;
  EXPECT_EQ(count, 3);
}

}  // namespace
}  // namespace wq
