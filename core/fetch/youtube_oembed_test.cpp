/*
 * Runs the oEmbed lookup against a local HTTP server. The fixture points both the site and the
 * endpoint at that server, so the addresses in its answers carry the host and port that the lookup
 * compares them with. Each test sets the answer through `answer` or `route`, makes the call, and
 * then checks the result or the requests the server received.
 */
#include "core/fetch/youtube_oembed.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/net/endpoints.h"
#include "core/testing/fixture_http_server.h"
#include "core/testing/scoped_env.h"

namespace wq {
namespace {

using testing::FixtureHttpServer;
using testing::FixtureResponse;

class OembedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Proxy settings from the developer's environment could send the requests elsewhere than to
    // the local server. The guards are kept in `proxies` so that they last as long as the fixture.
    for (const char* name :
         {"ALL_PROXY", "all_proxy", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"})
      proxies.push_back(std::make_unique<testing::ScopedEnv>(name, std::nullopt));
    Endpoints hosts;
    hosts.youtube_site = server.url("");
    hosts.youtube_oembed = server.url("/oembed");
    set_endpoints(hosts);
  }
  // The endpoints are shared by the process, so the local server's addresses must not stay behind
  // for other tests.
  void TearDown() override { set_endpoints({}); }

  // An answer as YouTube gives it, for the video `embedded` and the channel address.
  void answer(const std::string& embedded, const nlohmann::json& author_url,
              const std::string& suffix = "?feature=oembed") {
    nlohmann::json body = {
        {"title", "T"},
        {"html", "<iframe src=\"" + server.url("/embed/") + embedded + suffix + "\"></iframe>"}};
    // A null address leaves the key out altogether, which is how a test gets an answer without a
    // channel.
    if (!author_url.is_null()) body["author_url"] = author_url;
    server.route("/oembed", FixtureResponse::text(body.dump()));
  }

  std::vector<std::unique_ptr<testing::ScopedEnv>> proxies;
  FixtureHttpServer server;
  std::atomic<bool> cancel{false};
  const std::string id = "dQw4w9WgXcQ";
};

TEST_F(OembedTest, AnswersTheHandleOfTheVideosChannel) {
  answer(id, server.url("/@Some.Chan_nel"));
  const auto channel = youtube_channel_by_oembed(id, cancel);
  ASSERT_TRUE(channel) << channel.error().text();
  EXPECT_EQ(channel->handle, "@Some.Chan_nel");
  EXPECT_EQ(channel->author_url, server.url("/@Some.Chan_nel"));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  // The watch address must be escaped as a whole: its own "?" and "=" arrive as %3F and %3D, so
  // they stay part of the `url` value.
  EXPECT_EQ(requests[0].target, "/oembed?format=json&url=http%3A%2F%2F127.0.0.1%3A" +
                                    std::to_string(server.port()) + "%2Fwatch%3Fv%3D" + id);
}

TEST_F(OembedTest, RefusesAnswersThatDontFit) {
  struct Case {
    std::string embedded;
    nlohmann::json author;
    std::string suffix;
    std::string failure;
  };
  // The second case has the right id but closes the attribute straight after it, without the "?",
  // and is refused. The null and the number 5 cover a missing author address and one that isn't
  // text.
  const std::vector<Case> cases = {
      {"otherVideo1", server.url("/@chan"), "?x", "oEmbed answered for another video"},
      {id, server.url("/@chan"), "\"", "oEmbed answered for another video"},
      {id, nullptr, "?x", "oEmbed named no channel"},
      {id, 5, "?x", "oEmbed named no channel"},
      {id, server.url("/channel/UC123"), "?x", "oEmbed named the channel by no handle"},
      {id, server.url("/@"), "?x", "oEmbed named the channel by no handle"},
      {id, server.url("/@chan%20x"), "?x", "oEmbed named the channel by no handle"},
      {id, "https://evil.test/@chan", "?x", "oEmbed named the channel by no handle"},
  };
  for (const Case& c : cases) {
    // Replaces the answer of the round before, since the route stays the same.
    answer(c.embedded, c.author, c.suffix);
    const auto channel = youtube_channel_by_oembed(id, cancel);
    ASSERT_FALSE(channel) << c.author.dump();
    EXPECT_EQ(channel.error().text(), c.failure);
  }
  server.route("/oembed", FixtureResponse::text("not json"));
  EXPECT_EQ(youtube_channel_by_oembed(id, cancel).error().text(), "unreadable oEmbed answer: not JSON at line 1, column 2");
  // 70,000 spaces exceed the limit of 65,536 bytes, so the size is reported and not the unreadable
  // JSON.
  server.route("/oembed", FixtureResponse::text(std::string(70'000, ' ')));
  EXPECT_TRUE(youtube_channel_by_oembed(id, cancel).error().text().ends_with("is larger than expected"));
}

TEST_F(OembedTest, MalformedIdsAskNothing) {
  // The first two are 10 and 12 characters long. The others have the right size of 11 bytes and
  // fail on a character; in the last, the "é" counts as two bytes.
  for (const std::string bad :
       {"dQw4w9WgXc", "dQw4w9WgXcQQ", "dQw4w9WgX+Q", "dQw4w9WgX=Q", "dQw4w9WgX\xc3\xa9"}) {
    const auto channel = youtube_channel_by_oembed(bad, cancel);
    ASSERT_FALSE(channel) << bad;
    EXPECT_EQ(channel.error().text(), "not a YouTube video id");
  }
  // The refusal has to come before the request, not from its answer.
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(is_youtube_id("a-_09AZaz19"));
}

}  // namespace
}  // namespace wq
