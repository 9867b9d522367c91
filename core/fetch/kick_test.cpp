/*
 * Tests link recognition, the description of a VOD and the reading of playlists. The KickTest
 * fixture points the endpoints at test hosts and the API at a local server, so the code under test
 * sends real requests there. A test sets the reply with answer() and then calls describe(), which
 * runs the whole path from link to result. The playlist test needs none of this, as it passes the
 * text in directly.
 */
#include "core/fetch/kick.h"

#include <gtest/gtest.h>

#include "core/net/endpoints.h"
#include "core/testing/fixture_http_server.h"

namespace wq {
namespace {

using testing::FixtureHttpServer;
using testing::FixtureResponse;

// Has the 36 characters the link check asks for; the tests shorten or alter it to break that rule.
const std::string kId = "0a1b2c3d-4e5f-6789-abcd-ef0123456789";

class KickTest : public ::testing::Test {
 protected:
  // Has to run before any link is parsed, because the accepted domain comes from the endpoints as
  // well.
  void SetUp() override {
    Endpoints hosts;
    hosts.kick_site = "https://kick.test";
    hosts.kick_api = server.url("/api");
    hosts.kick_images = "https://images.kick.test";
    set_endpoints(hosts);
  }
  // The endpoints are shared state, so the test hosts must not stay behind for later tests.
  void TearDown() override { set_endpoints({}); }

  // The path has to match the one kick_playback builds from the API address and the id.
  void answer(int status, std::string body) {
    server.route("/api/v1/stream/" + kId + "/playback", FixtureResponse::text(std::move(body), status));
  }
  Result<KickVod> describe() { return kick_vod_info("https://kick.test/streamer/videos/" + kId, cancel); }

  FixtureHttpServer server;
  std::atomic<bool> cancel{false};
};

TEST_F(KickTest, RecognizesVodLinks) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"https://www.kick.test/streamer/videos/" + kId + "?t=5#x", true},
      {"kick.test/streamer/videos/" + kId, true},
      {"ftp://kick.test//videos/" + kId, true},
      {"https://WWW.kick.test/streamer/videos/" + kId, false},
      {"https://Kick.test/streamer/videos/" + kId, false},
      {"https://kick.test/streamer/videos/" + kId + "/", false},
      {"https://kick.test/streamer/videos/" + kId.substr(1), false},
      {"https://kick.test/streamer/clips/" + kId, false},
      {"https://kick.test/streamer/videos/" + kId.substr(1) + "g", false},
      {"https://evil.test/kick.test/streamer/videos/" + kId, false},
  };
  for (const auto& [link, recognized] : cases)
    EXPECT_EQ(parse_kick_vod_link(link).has_value(), recognized) << link;
  const auto parsed = parse_kick_vod_link("https://kick.test/streamer/videos/" + kId);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->channel, "streamer");
  EXPECT_EQ(parsed->id, kId);
}

TEST_F(KickTest, DescribesAVodFromTheApi) {
  answer(200, R"({"playback_url":{"vod":"https://stream.kick.test/ivs/master.m3u8",
    "thumbnail":"https://cdn.test/ivs/v1/123456/abc/2024/1/1/media/hls/thumb.jpg"},
    "video_session":{"video_title":"Big stream","video_series":"Streamer Name","video_duration":3600.5}})");
  const auto vod = describe();
  ASSERT_TRUE(vod) << vod.error().text();
  EXPECT_EQ(vod->playback_url, "https://stream.kick.test/ivs/master.m3u8");
  // Comparing the whole record also checks that the fields not set here keep their defaults.
  VodInfo expected;
  expected.platform = "kick";
  expected.platform_id = kId;
  expected.url = "https://kick.test/streamer/videos/" + kId;
  expected.title = "Big stream";
  expected.channel = "Streamer Name";
  expected.channel_login = "streamer";
  expected.duration = 3600.5;
  // The host comes from kick_images, not from the thumbnail's own address. "123456" follows
  // "/ivs/v1/" and "1" stands right before "media".
  expected.thumbnail = "https://images.kick.test/video_thumbnails/123456/1/360.webp";
  EXPECT_EQ(vod->info, expected);

  const auto requests = server.requests();
  // One description must cost exactly one request.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].header("content-type"), "application/json");
  EXPECT_EQ(
      requests[0].body,
      R"({"user_session":{"non_personalised_ads":true},"video_player":{"player":{}},"video_session":{}})");
}

TEST_F(KickTest, SparseAnswerFallsBackToTheLink) {
  // Each optional fact is unusable in its own way: the title is empty, the series is missing, the
  // duration is 0, and the thumbnail has "media" directly after its first segment.
  answer(200,
         R"({"playback_url":{"vod":"https://s.kick.test/m.m3u8","thumbnail":"https://c/ivs/v1/1/media/x"},
    "video_session":{"video_title":"","video_duration":0}})");
  const auto vod = describe();
  ASSERT_TRUE(vod) << vod.error().text();
  EXPECT_EQ(vod->info.title, "Untitled");
  EXPECT_EQ(vod->info.channel, "streamer");
  EXPECT_EQ(vod->info.duration, std::nullopt);
  EXPECT_EQ(vod->info.thumbnail, std::nullopt);
  EXPECT_EQ(vod->info.channel_url, std::nullopt);
  EXPECT_EQ(vod->info.published, std::nullopt);
  EXPECT_EQ(vod->info.started_at, std::nullopt);
}

TEST_F(KickTest, RefusalsNameTheCause) {
  // Shared by three 200 answers without a usable playlist address: a body that isn't JSON, an http
  // address and a number.
  const std::string subscribers =
      "Kick won't let Wrenquill play this VOD. Subscriber-only VODs can't be added.";
  const std::vector<std::tuple<int, std::string, std::string>> cases = {
      {200, "<html>not json</html>", subscribers},
      {200, R"({"playback_url":{"vod":"http://stream.kick.test/m.m3u8"}})", subscribers},
      {200, R"({"playback_url":{"vod":5}})", subscribers},
      {404, "{}", "Kick says this VOD doesn't exist. It may have been deleted or made private."},
      {429, R"({"data":{"type":"rate_limited"}})",
       "Kick isn't responding right now (429 rate_limited). Try again later."},
      {500, "oops", "Kick isn't responding right now (500 unknown error). Try again later."},
  };
  // Each row sets the reply for the same path anew before asking again.
  for (const auto& [status, body, sentence] : cases) {
    answer(status, body);
    const auto vod = describe();
    ASSERT_FALSE(vod) << body;
    EXPECT_EQ(vod.error().text(), sentence);
  }
  // Fails while the link is parsed, so no request is sent.
  EXPECT_EQ(kick_vod_info("https://kick.test/streamer", cancel).error().text(), "not a Kick VOD link");
}

TEST_F(KickTest, UnreachableApiIsATransportFailure) {
  // Starts from a copy of the current endpoints to keep the test site's domain; otherwise the link
  // would be turned down before the API is contacted.
  Endpoints hosts = endpoints();
  server.stop();
  hosts.kick_api = server.url("/api");
  set_endpoints(hosts);
  const auto vod = describe();
  ASSERT_FALSE(vod);
  EXPECT_TRUE(vod.error().text().starts_with("contact Kick: ")) << vod.error().text();
}

TEST(HlsVariants, ReadsVariantsWithHttpsAddresses) {
  // Mixes "\r\n" and "\n" line ends. The relative 360p address is dropped because no base is
  // given, the quotes around "1080p60" stay in the name, the entry without a resolution becomes
  // "0p", and the closing marker has no address line.
  const std::string playlist =
      "#EXTM3U\r\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=6000000,RESOLUTION=1920x1080,VIDEO=\"1080p60\"\r\n"
      "https://s.test/1080p60/index.m3u8\r\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=100000,RESOLUTION=640x360\r\n"
      "360p/index.m3u8\r\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=3000000,RESOLUTION=1280x720\r\n"
      "https://s.test/720p/index.m3u8\r\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=1\n"
      "https://s.test/audio.m3u8\n"
      "#EXT-X-STREAM-INF:";
  const std::vector<HlsVariant> expected = {
      {"\"1080p60\"", "https://s.test/1080p60/index.m3u8", 1080},
      {"720p", "https://s.test/720p/index.m3u8", 720},
      {"0p", "https://s.test/audio.m3u8", 0},
  };
  EXPECT_EQ(hls_variants(playlist), expected);
}

}  // namespace
}  // namespace wq
