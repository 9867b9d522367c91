/*
 * Runs fetch_footage against a local TLS server, with the real yt-dlp and FFmpeg doing the
 * download. The fixture supplies the library, the slot and a collected list of reports, and each
 * test writes a fresh description so that link resolution is skipped. The tests cover a refused
 * certificate, a section that lands and then answers a later request, and the refusals that come
 * before a download. Requests lie inside a two-second VOD, so their margins always reach both ends
 * and the key is that of 0 to 2.
 */
#include "core/footage/footage_download.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "core/fetch/testing/ytdlp_fixture.h"
#include "core/media/testing/media_fixtures.h"
#include "core/store/paths.h"
#include "core/testing/fixture_http_server.h"
#include "core/testing/scoped_env.h"
#include "core/vods/testing/row_fixture.h"

namespace wq {
namespace {

namespace fs = std::filesystem;
using testing::FixtureHttpServer;
using testing::FixtureResponse;

// Holds everything an env refers to, so the members must stay alive for as long as a fetch runs.
class FootageDownloadTest : public ::testing::Test {
 protected:
  FootageDownloadTest() {
    // With the proxy variables unset, requests for the local server go straight to it.
    for (const char* name :
         {"ALL_PROXY", "all_proxy", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"})
      proxies.push_back(std::make_unique<testing::ScopedEnv>(name, std::nullopt));
    root = dir / "library";
    fs::create_directories(bin_dir(root));
    // `running` reads the same slot the fetch publishes to, as FootageDownloadEnv asks.
    places = {root, "http://127.0.0.1:9", "tok", [this] { return slot.running(); }};
  }
  // Every call builds a new env over the same slot, lock and library, so a test can alter its own
  // copy, such as the certificate file, without touching the others.
  FootageDownloadEnv env() {
    return {places,
            slot,
            library_lock,
            library.db(),
            dir / "settings.json",
            [this](const FootageProgress& progress, bool replan) {
              // The watcher's thread calls this during a download and the fetching thread makes
              // the last call. Tests read the list without the lock once the fetch has returned,
              // when the watcher is already joined.
              std::lock_guard lock(reports_mutex);
              reports.emplace_back(progress, replan);
            },
            server.ca_file()};
  }
  // A fresh description of a two-second video served by the fixture, as
  // link resolution would have left it.
  void describe_fixture_video(int64_t vod) {
    // Its index comes first: FFmpeg reads it in one pass, without ranges.
    testing::make_media(dir / "video.mp4",
                        {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=2", "-f", "lavfi", "-i",
                         "sine=frequency=440:duration=2", "-c:v", "libx264", "-preset", "ultrafast",
                         "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", "-movflags", "+faststart"});
    server.route("/video.mp4", FixtureResponse::file(dir / "video.mp4"));
    // The only format carries picture and sound together. The alternatives that merge a separate
    // sound format therefore find none, and a single-file alternative has to pick it.
    const nlohmann::json document = {
        {"id", "fixture1"},
        {"title", "Fixture"},
        {"extractor", "generic"},
        {"extractor_key", "Generic"},
        {"webpage_url", server.url("/video.mp4")},
        {"duration", 2.0},
        {"formats",
         {{{"format_id", "both"},
           {"url", server.url("/video.mp4")},
           {"ext", "mp4"},
           {"vcodec", "avc1.64000d"},
           {"acodec", "mp4a.40.2"},
           {"height", 240},
           {"width", 320},
           {"protocol", "https"}}}},
    };
    // Writing the file now makes it younger than 20 minutes, so the fetch takes it as it is and
    // doesn't resolve the VOD's link.
    testing::write_file(footage_info_json_path(root, vod), document.dump());
  }

  std::vector<std::unique_ptr<testing::ScopedEnv>> proxies;
  testing::TempDir dir;
  fs::path root;
  testing::RowLibrary library;
  std::mutex library_lock;
  FootageSlot slot;
  FootagePlaces places;
  // Sections are fetched over TLS only.
  FixtureHttpServer server{testing::FixtureServerOptions{.https = true}};
  std::atomic<bool> cancel{false};
  std::mutex reports_mutex;
  std::vector<std::pair<FootageProgress, bool>> reports;
};

// FFmpeg checks the section host's certificate: an authority the system
// doesn't trust (the fixture's own, when the test doesn't hand it over) is
// refused and nothing lands.
TEST_F(FootageDownloadTest, AHostWithAnUntrustedCertificateIsRefused) {
  const int64_t vod = library.add_vod("v1", 2.0);
  describe_fixture_video(vod);
  testing::system_ytdlp_wrapper(bin_dir(root));
  FootageDownloadEnv untrusting = env();
  // An empty path means the system's certificates, which don't include the fixture's authority.
  untrusting.ca_file.clear();
  EXPECT_FALSE(fetch_footage(untrusting, vod, 0.5, 1.5, std::nullopt, cancel, nullptr));
  // 0.5 - 30 is raised to 0 and 1.5 + 30 is cut to the duration of 2, hence this key.
  EXPECT_FALSE(fs::exists(footage_file_path(root, footage_key(vod, 0, 2))));
}

TEST_F(FootageDownloadTest, ASectionLandsUnderItsKeyAndCoversLaterRequests) {
  const int64_t vod = library.add_vod("v1", 2.0);
  describe_fixture_video(vod);
  testing::system_ytdlp_wrapper(bin_dir(root));

  auto fetched = fetch_footage(env(), vod, 0.5, 1.5, std::nullopt, cancel, nullptr);
  ASSERT_TRUE(fetched) << fetched.error().text();
  // The margins reach past both ends of the VOD: the whole two seconds.
  const fs::path footage = footage_file_path(root, footage_key(vod, 0, 2));
  ASSERT_TRUE(fs::exists(footage));
  EXPECT_FALSE(testing::probe_stream_codecs(footage).empty());
  // A finished fetch must leave the slot empty, or lookups would go on offering a work file that
  // has moved.
  EXPECT_EQ(slot.running(), std::nullopt);
  // At least one from the watcher's first pass and one final report, however quick the download
  // is.
  ASSERT_GE(reports.size(), 2u);
  EXPECT_TRUE(reports.front().second) << "the first report always re-plans";
  // The final report gives the whole range as usable, without the second held back while the file
  // was growing.
  EXPECT_EQ(reports.back().first, (FootageProgress{vod, 0, 2, 1, 2.0}));
  for (const auto& entry : fs::directory_iterator(work_dir(root)))
    EXPECT_FALSE(entry.path().filename().string().starts_with("footage-" + footage_key(vod, 0, 2)))
        << entry.path();
  EXPECT_TRUE(fs::exists(footage_info_json_path(root, vod))) << "kept for the next fetch";

  // Covered already: no download, no report.
  const size_t reported = reports.size();
  // The footage starts at 0, so it has no lead-in to skip and covers 0 to 1 as well. The fetch
  // returns before a watcher exists.
  EXPECT_TRUE(fetch_footage(env(), vod, 0, 1, std::nullopt, cancel, nullptr));
  EXPECT_EQ(reports.size(), reported);
}

TEST_F(FootageDownloadTest, RefusalsBeforeAnyDownload) {
  const int64_t local = library.add_vod("v2", 60.0, "Home video");
  // The path names a file that was never created, so the lookup can't use it and the fetch must
  // refuse.
  library.exec("UPDATE vods SET source_path = ? WHERE id = ?", (dir / "gone.mp4").string(), local);
  auto refused = fetch_footage(env(), local, 0, 10, std::nullopt, cancel, nullptr);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "\u201cHome video\u201d isn't where it was on this computer.");

  // No row has this id, so the lookup finds nothing and the record check gives the error.
  auto missing = fetch_footage(env(), local + 100, 0, 10, std::nullopt, cancel, nullptr);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "That VOD is gone.");

  // Waiting behind another fetch ends with a cancel.
  std::lock_guard other(slot.fetch_lock());
  std::thread canceller([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    cancel.store(true);
  });
  auto canceled = fetch_footage(env(), local, 0, 10, std::nullopt, cancel, nullptr);
  canceller.join();
  ASSERT_FALSE(canceled);
  EXPECT_TRUE(canceled.error().is_canceled());
  // The refusals return before the watcher is made, so there isn't even a final report.
  EXPECT_TRUE(reports.empty());
}

}  // namespace
}  // namespace wq
