/*
 * Checks how the set of cheer words is built. The first test hands parsed answers straight to the
 * reader and compares whole sets, so a prefix too many fails as surely as one too few. The second
 * sends the request to a local HTTP server and expects the built-in list after a 404 and again
 * under a cancel. It swaps the shared endpoints for its own, so it has to put the saved ones back
 * at its end.
 */
#include "core/chat_download/cheer_prefixes.h"

#include <gtest/gtest.h>

#include "core/net/endpoints.h"
#include "core/testing/fixture_http_server.h"
#include "core/testing/scoped_env.h"

namespace wq {
namespace {

TEST(CheerPrefixes, BuiltInPlusTheAnswersGroups) {
  const CheerPrefixes defaults = default_cheer_prefixes();
  EXPECT_EQ(defaults.size(), 36u);
  for (const char* prefix : {"cheer", "4head", "charity", "mrdestructoid"})
    EXPECT_TRUE(defaults.contains(prefix));

  struct Case {
    const char* answer;
    std::vector<std::string> added;
  };
  // "Cheer" adds nothing because its lower-case form is built in, and "my-cheer" is dropped for
  // its hyphen.
  const Case cases[] = {
      {R"({"data":{"cheerConfig":{"groups":[{"nodes":[{"prefix":"Cheer"}]}]},
           "video":{"owner":{"cheer":{"cheerGroups":[{"nodes":[{"prefix":"MyCheer"},{"prefix":"my-cheer"}]}]}}}}})",
       {"mycheer"}},
      {R"({"errors":[{"message":"no"}]})", {}},
      {R"({"data":{"cheerConfig":{"groups":{"nodes":[]}},"video":null}})", {}},
      {R"({"data":{"cheerConfig":{"groups":[5,{"nodes":5},{"nodes":[1,{"prefix":3},{"prefix":""},{"prefix":"Ok1"}]}]}}})",
       {"ok1"}},
      {R"({"data":{"cheerConfig":{"groups":[{"nodes":[{"prefix":"Ünï"}]}]}}})", {}},
  };
  for (const Case& c : cases) {
    CheerPrefixes expected = defaults;
    expected.insert(c.added.begin(), c.added.end());
    EXPECT_EQ(cheer_prefixes_from_answer(nlohmann::json::parse(c.answer)), expected) << c.answer;
  }
}

TEST(CheerPrefixes, FailuresFallBackToTheBuiltInList) {
  testing::ScopedNoProxy no_proxy;
  testing::FixtureHttpServer server;
  const Endpoints saved = endpoints();
  Endpoints pointed = saved;
  pointed.twitch_gql = server.url("/gql");
  set_endpoints(pointed);
  server.route("/gql", testing::FixtureResponse::text("", 404));
  HttpAgent agent;
  std::atomic<bool> cancel{false};
  EXPECT_EQ(cheer_prefixes("1", cancel, agent), default_cheer_prefixes());
  cancel = true;
  EXPECT_EQ(cheer_prefixes("1", cancel, agent), default_cheer_prefixes());
  // One request for two calls: the 404 isn't tried again, and the call made under a cancel never
  // reaches the server.
  EXPECT_EQ(server.requests().size(), 1u);
  const auto body = nlohmann::json::parse(server.requests().front().body);
  EXPECT_EQ(body["variables"]["id"], "1");
  set_endpoints(saved);
}

}  // namespace
}  // namespace wq
