// The clip lookup against a loopback stand-in for Twitch's GraphQL endpoint.

#include "core/fetch/twitch_gql.h"

#include <gtest/gtest.h>

#include "core/net/endpoints.h"
#include "core/testing/fixture_http_server.h"
#include "core/testing/scoped_env.h"

namespace wq {
namespace {

using testing::FixtureHttpServer;
using testing::FixtureRequest;
using testing::FixtureResponse;

// Runs the conversion alone, without a server. The expected values list the video, the broadcaster
// and the duration in the order the struct declares them.
TEST(TwitchClip, FactsFromTheClipValue) {
  struct Case {
    const char* clip;
    TwitchClip facts;
  };
  // The cases cover a null video, values that aren't objects, and wrong types: an offset given as
  // the text "125" drops the video even though its id is fine, and a numeric broadcaster id counts
  // as missing.
  const Case cases[] = {
      {R"({"videoOffsetSeconds":125,"durationSeconds":30.5,"video":null})",
       {std::nullopt, std::nullopt, 30.5}},
      {R"({})", {}},
      {R"([1,2])", {}},
      {R"({"video":{"id":"v1"},"videoOffsetSeconds":125,"broadcaster":{"id":"99"},"durationSeconds":30})",
       {TwitchClipVideo{"v1", 125}, "99", 30}},
      {R"({"video":{"id":"v1"},"videoOffsetSeconds":"125","broadcaster":{"id":99}})", {}},
      {R"({"video":{"id":7},"videoOffsetSeconds":1.5})", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(twitch_clip_from_value(nlohmann::json::parse(c.clip)), c.facts) << c.clip;
}

TEST(TwitchClip, AsksByItsSlug) {
  testing::ScopedNoProxy no_proxy;
  FixtureHttpServer server;
  // The endpoints record is shared by the whole program, so the test keeps a copy, changes one
  // address and puts the copy back at the end.
  const Endpoints saved = endpoints();
  Endpoints pointed = saved;
  pointed.twitch_gql = server.url("/gql");
  set_endpoints(pointed);
  server.route("/gql", [](const FixtureRequest& request) {
    const auto body = nlohmann::json::parse(request.body);
    const std::string slug = body["variables"]["slug"];
    // The slug picks the reply: a full clip, a null clip, or for other slugs an error reply
    // without "data".
    if (slug == "Known")
      return FixtureResponse::text(
          R"({"data":{"clip":{"video":{"id":"123"},"videoOffsetSeconds":60,"durationSeconds":20,"broadcaster":{"id":"5"}}}})");
    if (slug == "Null") return FixtureResponse::text(R"({"data":{"clip":null}})");
    return FixtureResponse::text(R"({"errors":[{"message":"nope"}]})");
  });
  HttpAgent agent;
  const auto known = twitch_clip_info("Known", agent);
  ASSERT_TRUE(known) << known.error().text();
  EXPECT_EQ(*known, (TwitchClip{TwitchClipVideo{"123", 60}, "5", 20}));
  // Both ways of not finding a clip must read the same and must not count as transient, since
  // asking again wouldn't help.
  for (const char* slug : {"Null", "Other"}) {
    const auto unknown = twitch_clip_info(slug, agent);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().text(), "Twitch doesn't know this clip.");
    EXPECT_FALSE(unknown.error().is_transient());
  }
  // "Known" was asked first, so the first recorded request is the one with that slug.
  const auto request = server.requests().front();
  EXPECT_EQ(request.header("client-id"), kTwitchClientId);
  // The exact text can be compared because nlohmann's default object keeps its keys sorted:
  // "query" comes before "variables" whatever order they were set in.
  EXPECT_EQ(
      request.body,
      R"({"query":"query($slug: ID!) { clip(slug: $slug) { durationSeconds videoOffsetSeconds video { id } )"
      R"(broadcaster { id } } }","variables":{"slug":"Known"}})");
  set_endpoints(saved);
}

}  // namespace
}  // namespace wq
