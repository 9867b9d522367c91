/*
 * Checks the service table with its lookups, and how get_emote_json() sorts answers, using a local
 * HTTP server with fixed routes instead of the real services.
 */
#include "core/word_emotes/emote_services.h"

#include <gtest/gtest.h>

#include "core/testing/fixture_http_server.h"

namespace wq {
namespace {

using testing::FixtureResponse;

TEST(EmoteServices, TheTableAndWhatEachServes) {
  std::vector<std::string> ids;
  for (const EmoteService& service : emote_services()) ids.emplace_back(service.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"7tv", "bttv", "ffz"}));
  EXPECT_TRUE(find_emote_service("7tv")->serves("kick"));
  EXPECT_TRUE(find_emote_service("ffz")->serves("twitch"));
  EXPECT_FALSE(find_emote_service("bttv")->serves("kick"));
  // Platforms and ids are compared with their case, so "Twitch" and "7TV" find nothing.
  EXPECT_FALSE(find_emote_service("7tv")->serves("Twitch"));
  EXPECT_EQ(find_emote_service("7TV"), nullptr);
}

TEST(EmoteServices, AnAnswerIsJsonNothingThereOrAnError) {
  testing::FixtureHttpServer server;
  server.route("/ok", FixtureResponse::text(" {\"a\": [1]}\n"));
  server.route("/gone", FixtureResponse::text("", 404));
  // The body is broken JSON on purpose: the result must still be "nothing there", as the status
  // decides first.
  server.route("/teapot", FixtureResponse::text("{", 418));
  server.route("/busy", FixtureResponse::text("", 503));
  server.route("/html", FixtureResponse::text("<html>"));
  // Spaces between brackets are valid JSON, so only the size can refuse this body: 16,777,216
  // spaces and two brackets are two bytes over the limit.
  server.route("/big", FixtureResponse::text("[" + std::string(kEmoteAnswerLimit, ' ') + "]"));

  const auto ok = get_emote_json(server.url("/ok"));
  // Two layers are checked, the request's success and a value being there, before `**ok` may be
  // read.
  ASSERT_TRUE(ok && *ok);
  EXPECT_EQ((**ok)["a"][0], 1);
  for (const char* path : {"/gone", "/teapot"}) {
    const auto nothing = get_emote_json(server.url(path));
    ASSERT_TRUE(nothing) << path;
    EXPECT_FALSE(*nothing) << path;
  }
  const auto busy = get_emote_json(server.url("/busy"));
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().text(), "GET " + server.url("/busy") + ": the server answered 503");
  const auto html = get_emote_json(server.url("/html"));
  ASSERT_FALSE(html);
  // Only the start is compared, as the rest is the JSON reader's own wording.
  EXPECT_TRUE(html.error().text().starts_with("unreadable " + server.url("/html") + ": "))
      << html.error().text();
  const auto big = get_emote_json(server.url("/big"));
  ASSERT_FALSE(big);
  EXPECT_TRUE(big.error().text().ends_with("is larger than expected")) << big.error().text();
}

}  // namespace
}  // namespace wq
