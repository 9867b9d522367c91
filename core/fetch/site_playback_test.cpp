/*
 * Checks the host rules and rendition choice as plain functions, then the Twitch and Kick paths
 * against local servers. The Twitch tests serve a GraphQL answer and look only at the returned
 * address, so the video hosts needn't exist. The Kick tests need two servers, one answering as
 * Kick's API and an https one holding the master playlist that the API's answer points to. Both
 * fixtures redirect process-wide endpoints and reset them afterwards.
 */
#include "core/fetch/site_playback.h"

#include <gtest/gtest.h>

#include "core/net/endpoints.h"
#include "core/testing/fixture_http_server.h"

namespace wq {
namespace {

using testing::FixtureHttpServer;
using testing::FixtureRequest;
using testing::FixtureResponse;

TEST(HostSources, AllowOnlyHttpsAddressesOnTheirHosts) {
  const std::vector<std::string_view> sources = {"https://*.live-video.net", "https://*.kick.com",
                                                 "https://clips.example", "https://127.0.0.1:*"};
  const std::vector<std::pair<std::string, bool>> cases = {
      {"https://abc.cloudfront.live-video.net/v1/index.m3u8", true},
      {"https://A.B.LIVE-VIDEO.NET/x", true},
      {"https://live-video.net/x", false},  // the domain itself isn't under it
      {"https://evil-live-video.net/x", false},
      {"https://live-video.net.evil.example/x", false},
      {"http://abc.live-video.net/x", false},
      {"https://user@abc.kick.com/x", false},
      {"https://clips.example/a.mp4?x=1", true},
      {"https://clips.example:8443/a.mp4", false},
      {"https://clips.example.evil/a.mp4", false},
      {"https://127.0.0.1:4431/x", true},
      {"ftp://clips.example/a", false},
      {"https:///x", false},
  };
  for (const auto& [url, allowed] : cases) EXPECT_EQ(host_sources_allow(sources, url), allowed) << url;
}

TEST(ClipRenditions, TheTallestUpTo720LinesTheLastOfEquals) {
  // Going through a vector makes every list a JSON array, the empty one included.
  auto qualities = [](std::vector<nlohmann::json> list) { return nlohmann::json(std::move(list)); };
  // Takes any JSON value, so a case can give the quality as a number instead of text.
  auto q = [](nlohmann::json quality) {
    return nlohmann::json{{"quality", quality}, {"sourceURL", "https://x"}};
  };
  // In the fifth case the heights read as 480, 0 and 0, since one text overflows and one value
  // isn't text; 480 wins at index 0. In the second nothing is within 720 lines, which falls back
  // to the first.
  const std::vector<std::pair<nlohmann::json, std::optional<std::size_t>>> cases = {
      {qualities({q("1080"), q("720"), q("480"), q("360")}), 1},
      {qualities({q("1080"), q("900")}), 0},
      {qualities({q("1080"), q("source")}), 1},  // no height counts as 0
      {qualities({q("720"), q("720")}), 1},
      {qualities({q("+480"), q("4294967296"), q(720)}), 0},  // too big, a number: no height
      {qualities({}), std::nullopt},
  };
  for (const auto& [list, chosen] : cases) EXPECT_EQ(chosen_rendition(list), chosen) << list.dump();
  EXPECT_EQ(rendition_height(q("+0480")), 480u);
  EXPECT_EQ(rendition_height(q("4294967295")), 4294967295u);
  EXPECT_EQ(rendition_height(q("-1")), std::nullopt);
  EXPECT_EQ(rendition_height(q("")), std::nullopt);
}

// Serves clip answers from a local GraphQL endpoint. Requests go through the default shared agent,
// as `video` passes none.
class TwitchClipVideo : public ::testing::Test {
 protected:
  void SetUp() override {
    // This local `hosts` holds endpoints and hides the member of the same name, which lists the
    // allowed media sources.
    Endpoints hosts;
    hosts.twitch_gql = server.url("/gql");
    set_endpoints(hosts);
  }
  void TearDown() override { set_endpoints({}); }

  // Wraps the clip the way GraphQL answers do, under "data". Calling it again replaces the earlier
  // answer, which the tests rely on.
  void answer(nlohmann::json clip) {
    server.route("/gql", FixtureResponse::text(nlohmann::json{{"data", {{"clip", std::move(clip)}}}}.dump()));
  }
  // The default token value has braces, quotes, a colon and a space on purpose, so that missing
  // percent-encoding would show in the address.
  static nlohmann::json clip(nlohmann::json qualities,
                             nlohmann::json token = {{"signature", "ab12"}, {"value", "{\"a\":1} x"}}) {
    return {{"playbackAccessToken", std::move(token)}, {"videoQualities", std::move(qualities)}};
  }
  Result<std::string> video(std::string_view slug = "BraveSlug-abc") {
    return twitch_clip_video(slug, hosts);
  }

  FixtureHttpServer server;
  // The views point at string literals, which outlive the fixture; a temporary string here would
  // leave them dangling.
  std::vector<std::string_view> hosts = {"https://*.twitchcdn.test"};
};

TEST_F(TwitchClipVideo, AnswersTheChosenAddressWithItsToken) {
  answer(clip({{{"quality", "1080"}, {"sourceURL", "https://a.twitchcdn.test/1080.mp4"}},
               {{"quality", "720"}, {"sourceURL", "https://a.twitchcdn.test/720.mp4"}},
               {{"quality", "480"}, {"sourceURL", "https://a.twitchcdn.test/480.mp4"}}}));
  const auto address = video();
  ASSERT_TRUE(address) << address.error().text();
  // 1080 is above the limit, so 720 at index 1 is chosen. The token's space becomes "%20" and not
  // "+".
  EXPECT_EQ(*address, "https://a.twitchcdn.test/720.mp4?sig=ab12&token=%7B%22a%22%3A1%7D%20x");

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto body = nlohmann::json::parse(requests[0].body);
  EXPECT_EQ(body["variables"], (nlohmann::json{{"slug", "BraveSlug-abc"}}));
  // Pins the length of the query text, line breaks and indentation included, so an edit to the
  // query that changes its length has to be repeated here.
  EXPECT_EQ(body["query"].get<std::string>().size(), 239u);

  // An address that has a query already takes the token after "&".
  answer(clip({{{"quality", "720"}, {"sourceURL", "https://a.twitchcdn.test/720.mp4?x=1"}}}));
  EXPECT_EQ(video().value(), "https://a.twitchcdn.test/720.mp4?x=1&sig=ab12&token=%7B%22a%22%3A1%7D%20x");
}

TEST_F(TwitchClipVideo, RefusesWhatCantPlay) {
  const std::string unplayable(kClipNotPlayable);
  const std::string no_token = "Twitch didn't let this clip play.";
  // Cases that don't pass a token get a valid one from `clip`, so their failure can only come from
  // the renditions. The two token cases have a playable rendition, with the value missing in one
  // and a number in the other. The null clip is refused by the clip query before either is looked
  // at.
  const std::vector<std::pair<nlohmann::json, std::string>> cases = {
      // The chosen one is plain http: no other rendition is tried.
      {clip({{{"quality", "1080"}, {"sourceURL", "https://a.twitchcdn.test/1080.mp4"}},
             {{"quality", "720"}, {"sourceURL", "http://a.twitchcdn.test/720.mp4"}}}),
       unplayable},
      // On a host the page may not play from.
      {clip({{{"quality", "720"}, {"sourceURL", "https://elsewhere.test/720.mp4"}}}), unplayable},
      {clip(nlohmann::json::array()), unplayable},
      {clip("nothing"), unplayable},
      {clip({{{"quality", "720"}, {"sourceURL", "https://a.twitchcdn.test/720.mp4"}}}, {{"signature", "s"}}),
       no_token},
      {clip({{{"quality", "720"}, {"sourceURL", "https://a.twitchcdn.test/720.mp4"}}},
            {{"signature", "s"}, {"value", 5}}),
       no_token},
      {nullptr, "Twitch doesn't know this clip."},
  };
  for (const auto& [answered, sentence] : cases) {
    answer(answered);
    const auto address = video();
    ASSERT_FALSE(address) << answered.dump();
    EXPECT_EQ(address.error().text(), sentence) << answered.dump();
  }
}

// Covers the empty slug, v's alone, digits alone and both together. The empty request list shows
// that the slug is checked before Twitch is asked.
TEST_F(TwitchClipVideo, SlugsOfDigitsAreNoClipsAndAskNothing) {
  for (const std::string slug : {"", "v", "vvv", "123456", "v123456", "vv42"}) {
    const auto address = video(slug);
    ASSERT_FALSE(address) << slug;
    EXPECT_EQ(address.error().text(), "not a Twitch clip");
  }
  EXPECT_TRUE(server.requests().empty());
}

const std::string kKickId = "0a1b2c3d-4e5f-6789-abcd-ef0123456789";

// Runs the whole Kick path: the API names a playlist on the https server, and the agent built here
// fetches it. Each test adds its own playlist route before calling `stream`.
class KickStream : public ::testing::Test {
 protected:
  void SetUp() override {
    Endpoints hosts;
    hosts.kick_site = "https://kick.test";
    hosts.kick_api = api.url("/api");
    set_endpoints(hosts);
    // The agent has to accept the test server's certificate and an address on this computer. Both
    // settings must be in place before the agent is built from them.
    settings.ca_file = streams.ca_file().string();
    settings.address_allowed = [](const IpAddress&) { return true; };
    agent = std::make_unique<HttpAgent>(settings);
    api.route("/api/v1/stream/" + kKickId + "/playback",
              FixtureResponse::text(
                  nlohmann::json{{"playback_url", {{"vod", streams.url("/vod/abc/master.m3u8")}}}}.dump()));
  }
  void TearDown() override { set_endpoints({}); }

  Result<std::vector<HlsVariant>> stream() {
    return kick_stream("https://kick.test/streamer/videos/" + kKickId, hosts, *agent);
  }

  FixtureHttpServer api;
  // Uses https because variants on any other scheme are dropped, and relative ones take over the
  // playlist's scheme.
  FixtureHttpServer streams{{.https = true}};
  HttpAgentSettings settings;
  std::unique_ptr<HttpAgent> agent;
  // The server's port is known only once it runs, so the source allows any.
  std::vector<std::string_view> hosts = {"https://127.0.0.1:*"};
};

// With the playlist at /vod/abc/master.m3u8, "1080p60/index.m3u8" lands beside it under /vod/abc/,
// while "/root/360p.m3u8" starts at the server's root. The 480 line variant is left out for its
// host and the rest keep their order. Names taken from VIDEO are expected with their quotes.
TEST_F(KickStream, ReadsRelativeAndAbsoluteVariantsOnAllowedHosts) {
  streams.route(
      "/vod/abc/master.m3u8",
      FixtureResponse::text("#EXTM3U\n"
                            "#EXT-X-STREAM-INF:BANDWIDTH=6000000,RESOLUTION=1920x1080,VIDEO=\"1080p60\"\n"
                            "1080p60/index.m3u8\n"
                            "#EXT-X-STREAM-INF:BANDWIDTH=3000000,RESOLUTION=1280x720,VIDEO=\"720p60\"\n" +
                            streams.url("/other/720p60.m3u8") +
                            "\n"
                            "#EXT-X-STREAM-INF:BANDWIDTH=2000000,RESOLUTION=852x480\n"
                            "https://elsewhere.test/480p.m3u8\n"
                            "#EXT-X-STREAM-INF:BANDWIDTH=1000000,RESOLUTION=640x360\n"
                            "/root/360p.m3u8\n"));
  const auto variants = stream();
  ASSERT_TRUE(variants) << variants.error().text();
  const std::vector<HlsVariant> expected = {
      {"\"1080p60\"", streams.url("/vod/abc/1080p60/index.m3u8"), 1080},
      {"\"720p60\"", streams.url("/other/720p60.m3u8"), 720},
      {"360p", streams.url("/root/360p.m3u8"), 360},
  };
  EXPECT_EQ(*variants, expected);
  // Compares the dumped text and not parsed values, which also fixes the order of the keys.
  EXPECT_EQ(hls_variants_json({expected[2]}).dump(),
            R"([{"name":"360p","height":360,"url":")" + streams.url("/root/360p.m3u8") + R"("}])");
}

TEST_F(KickStream, ReadsAPlaylistOfExactlyTheLimitAndNoMore) {
  const std::string variant = "#EXT-X-STREAM-INF:RESOLUTION=1280x720\n720p.m3u8\n";
  std::string exact = "#EXTM3U\n" + variant;
  // Pads with one long "#" line, which HLS readers skip as a comment. The 1 subtracted leaves room
  // for the final newline, so the total is exactly the limit.
  exact += std::string(kKickPlaylistLimit - exact.size() - 1, '#') + "\n";
  ASSERT_EQ(exact.size(), kKickPlaylistLimit);
  streams.route("/vod/abc/master.m3u8", FixtureResponse::text(exact));
  const auto read = stream();
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(read->size(), 1u);

  // One byte more has to fail the read; a playlist cut at the limit would still have given its
  // variant, as that stands at the top.
  streams.route("/vod/abc/master.m3u8", FixtureResponse::text(exact + "#"));
  const auto longer = stream();
  ASSERT_FALSE(longer);
  EXPECT_NE(longer.error().text().find("is larger than expected"), std::string::npos)
      << longer.error().text();
}

TEST_F(KickStream, FailsWithoutAPlayableVariant) {
  // The first variant has an address but on plain http, and the second is followed by a comment
  // and no address at all, so nothing is left to offer.
  streams.route("/vod/abc/master.m3u8", FixtureResponse::text("#EXTM3U\n"
                                                              "#EXT-X-STREAM-INF:RESOLUTION=1280x720\n"
                                                              "http://127.0.0.1:1/720p.m3u8\n"
                                                              "#EXT-X-STREAM-INF:RESOLUTION=852x480\n"
                                                              "#no address\n"));
  const auto variants = stream();
  ASSERT_FALSE(variants);
  EXPECT_EQ(variants.error().text(), kKickNoPlayback);
  // Not a Kick VOD: Kick's own refusal, nothing fetched.
  const auto elsewhere = kick_stream("https://kick.test/streamer", hosts, *agent);
  ASSERT_FALSE(elsewhere);
  EXPECT_EQ(elsewhere.error().text(), "not a Kick VOD link");
}

}  // namespace
}  // namespace wq
