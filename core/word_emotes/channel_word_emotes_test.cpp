// A VOD's word emotes fetched from loopback stand-ins for Twitch, Kick and
// the three emote services (the paths of `loopback_endpoints`), with the
// cache's clocks in the test's hands.
#include "core/word_emotes/channel_word_emotes.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/base/json_text.h"
#include "core/chat_download/testing/chat_sites.h"
#include "core/net/json_request.h"
#include "core/store/paths.h"
#include "core/testing/fixture_http_server.h"
#include "core/testing/proc_scan.h"
#include "core/testing/scoped_env.h"
#include "core/word_emotes/emote_services.h"

namespace wq {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::FixtureResponse;

VodRecord word_vod(const std::string& platform, const std::string& platform_id, const std::string& url = "") {
  VodRecord vod;
  vod.platform = platform;
  vod.platform_id = platform_id;
  vod.url = url;
  return vod;
}

json seventv_element(const std::string& name, const std::string& id, int flags = 0) {
  return {{"name", name}, {"flags", flags}, {"data", {{"host", {{"url", "//cdn.7tv.app/emote/" + id}}}}}};
}

json ffz_element(const std::string& name, const std::string& id) {
  return {{"name", name}, {"urls", {{"1", "https://cdn.frankerfacez.com/emote/" + id + "/1"}}}};
}

// Emote names, joined by spaces.
std::string names_of(const Result<std::vector<WordEmote>>& emotes) {
  if (!emotes) return "! " + emotes.error().text();
  std::string text;
  for (const WordEmote& emote : *emotes) text += (text.empty() ? "" : " ") + emote.name;
  return text;
}

class ChannelWordEmotesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sites.add_twitch_owner("987", "123");
    sites.add_answer("/7tv/v3/users/twitch/123",
                     json_response({{"emote_set",
                                     {{"emotes",
                                       {seventv_element("catJAM", "cat"), seventv_element("Both", "7both"),
                                        seventv_element("HatParty", "hat", 1)}}}}}));
    sites.add_answer(
        "/7tv/v3/emote-sets/global",
        json_response({{"emotes", {seventv_element("Global7", "g7"), seventv_element("FfzOnly", "dup")}}}));
    sites.add_answer(
        "/ffz/v1/room/id/123",
        json_response(
            {{"sets",
              {{"1",
                {{"emoticons", {ffz_element("Both", "ffzboth"), ffz_element("FfzOnly", "ffzonly")}}}}}}}));
    sites.add_answer("/ffz/v1/set/global",
                     json_response({{"default_sets", {3}},
                                    {"sets", {{"3", {{"emoticons", {ffz_element("GlobalF", "gf")}}}}}}}));
    sites.add_answer("/bttv/3/cached/emotes/global",
                     json_response(json::array({{{"id", "b1"}, {"code", "GlobalB"}}})));
  }

  static FixtureResponse json_response(const json& value) { return FixtureResponse::text(value.dump()); }

  Result<std::vector<WordEmote>> fetch(const VodRecord& vod, const std::vector<std::string>& ids) {
    return fetch_word_emotes_for_vod(vod, root.path(), ids, context);
  }
  // Requests to a path so far.
  int asked(const std::string& path) const {
    const auto requests = server.requests();
    return static_cast<int>(std::count_if(requests.begin(), requests.end(),
                                          [&](const auto& request) { return request.path == path; }));
  }
  fs::path words(const std::string& name) const { return word_emotes_path(root.path(), name); }

  testing::FixtureHttpServer server;
  testing::ChatSites sites{server};
  testing::TempDir root;
  std::chrono::steady_clock::time_point monotonic{std::chrono::hours(10)};
  FailureMemory failures{[this] { return monotonic; }};
  WordEmoteCacheContext context{&failures, [] { return std::optional<std::uint64_t>(1'700'000'000); }};
};

TEST_F(ChannelWordEmotesTest, ChannelListsWinOverGlobalOnesInTheUsersOrder) {
  // FrankerFaceZ first: its channel list, 7TV's, then their global lists.
  const auto emotes = fetch(word_vod("twitch", "vv987"), {"ffz", "7tv"});
  EXPECT_EQ(names_of(emotes), "Both FfzOnly catJAM HatParty GlobalF Global7");
  ASSERT_TRUE(emotes);
  EXPECT_EQ((*emotes)[0], (WordEmote{"Both", "https://cdn.frankerfacez.com/emote/ffzboth/1", false}));
  EXPECT_EQ((*emotes)[3], (WordEmote{"HatParty", "https://cdn.7tv.app/emote/hat/1x.webp", true}));

  // The owner was asked once, as the lookup asks: the digits after the v's.
  EXPECT_EQ(sites.owner_lookups(), 1);
  const auto requests = server.requests();
  const auto owner = std::find_if(requests.begin(), requests.end(),
                                  [](const auto& r) { return r.body.find("owner") != std::string::npos; });
  ASSERT_NE(owner, requests.end());
  EXPECT_EQ(owner->body,
            R"({"query":"query($id: ID!) { video(id: $id) { owner { id } } }","variables":{"id":"987"}})");
  EXPECT_EQ(owner->header("client-id"), "kimne78kx3ncx6brgo4mv6wki5h1ko");
  EXPECT_EQ(owner->header("content-type"), "application/json");
  EXPECT_EQ(testing::read_file(words("twitch-video-vv987.channel.json")),
            R"({"platform":"twitch","id":"123"})");

  // The lists were filed and are answered from their files; each service asked once.
  for (const char* file :
       {"twitch-123.ffz.json", "twitch-123.7tv.json", "global-twitch.ffz.json", "global-twitch.7tv.json"})
    EXPECT_TRUE(read_cached_emotes(words(file))) << file;
  EXPECT_EQ(asked("/7tv/v3/users/twitch/123"), 1);
  EXPECT_EQ(asked("/ffz/v1/set/global"), 1);

  // 7TV first now: its "Both" wins, and the global "FfzOnly" no longer loses
  // to FrankerFaceZ's channel list.
  EXPECT_EQ(names_of(fetch(word_vod("twitch", "vv987"), {"7tv", "ffz"})),
            "catJAM Both HatParty FfzOnly Global7 GlobalF");
  EXPECT_EQ(asked("/7tv/v3/users/twitch/123"), 1);
}

TEST_F(ChannelWordEmotesTest, UnknownAndRepeatedIdsAreIgnoredAndEachListAskedOnce) {
  EXPECT_EQ(names_of(fetch(word_vod("twitch", "987"), {"twitch", "7tv", "7tv", "7TV"})),
            "catJAM Both HatParty Global7 FfzOnly");
  EXPECT_EQ(asked("/7tv/v3/users/twitch/123"), 1);
  EXPECT_EQ(asked("/7tv/v3/emote-sets/global"), 1);
}

TEST_F(ChannelWordEmotesTest, AServiceThatAnswers404GivesAnEmptyListWhileTheOthersArrive) {
  // BetterTTV has no such user (the stand-in answers 404), so its channel list is empty and filed.
  EXPECT_EQ(names_of(fetch(word_vod("twitch", "987"), {"bttv", "7tv"})),
            "catJAM Both HatParty GlobalB Global7 FfzOnly");
  EXPECT_EQ(read_cached_emotes(words("twitch-123.bttv.json")), (CachedEmotes{1'700'000'000, {}}));

  // A service that fails: its old copy, or nothing, and the others as usual.
  sites.intercept = [](const testing::FixtureRequest& request) -> std::optional<FixtureResponse> {
    if (request.path.starts_with("/7tv/")) return FixtureResponse::text("busy", 503);
    return std::nullopt;
  };
  fs::remove(words("global-twitch.7tv.json"));
  EXPECT_EQ(names_of(fetch(word_vod("twitch", "987"), {"bttv", "7tv"})), "catJAM Both HatParty GlobalB");
}

TEST_F(ChannelWordEmotesTest, AFailedLookupIsNotAskedAgainForFiveMinutes) {
  int refused = 0;
  sites.intercept = [&](const testing::FixtureRequest& request) -> std::optional<FixtureResponse> {
    if (request.path != "/gql" || refused-- <= 0) return std::nullopt;
    return FixtureResponse::text("", 500);
  };
  refused = 1;
  const auto first = fetch(word_vod("twitch", "987"), {"7tv"});
  ASSERT_FALSE(first);
  EXPECT_TRUE(first.error().text().starts_with("contact Twitch: POST ")) << first.error().text();
  EXPECT_EQ(server.requests().size(), 1u);

  monotonic += std::chrono::seconds(299);
  EXPECT_EQ(names_of(fetch(word_vod("twitch", "987"), {"7tv"})), "! couldn't be reached a moment ago");
  EXPECT_EQ(server.requests().size(), 1u);

  monotonic += std::chrono::seconds(1);
  EXPECT_EQ(names_of(fetch(word_vod("twitch", "987"), {"7tv"})), "catJAM Both HatParty Global7 FfzOnly");
  EXPECT_EQ(sites.owner_lookups(), 1);  // the refused one never reached the stand-in's lookup
}

TEST_F(ChannelWordEmotesTest, TwitchLookupsAndTheirRefusals) {
  sites.add_twitch_clip("vAbC-9", {{"broadcaster", {{"id", "123"}}}});
  sites.add_twitch_clip("NoOne", json::object());
  sites.add_twitch_owner("555", "12ab");
  sites.add_twitch_owner("556", "123456789012345678901");
  sites.add_twitch_owner("557", 123);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"vAbC-9", "catJAM Both HatParty Global7 FfzOnly"},  // a clip's slug, leading v kept
      {"NoOne", "! Twitch didn't say whose clip this is."},
      {"Missing", "! Twitch doesn't know this clip."},
      {"404", "! Twitch didn't say whose VOD this is."},  // the video is null
      {"557", "! Twitch didn't say whose VOD this is."},  // a number, not a string
      {"555", "! an unexpected channel id"},
      {"556", "! an unexpected channel id"},
  };
  for (const auto& [id, expected] : cases)
    EXPECT_EQ(names_of(fetch(word_vod("twitch", id), {"7tv"})), expected) << id;
}

TEST_F(ChannelWordEmotesTest, KickChannelsComeFromTheLinksName) {
  sites.add_kick_channel("harbour_cast", {{"user_id", 0}, {"slug", "harbour_cast"}});
  sites.add_kick_channel("texty", {{"user_id", "77"}});
  sites.add_kick_channel("negative", {{"user_id", -1}});
  sites.add_kick_channel("fraction", {{"user_id", 1.5}});
  sites.add_answer(
      "/7tv/v3/users/kick/0",
      FixtureResponse::text(json{{"emote_set", {{"emotes", {seventv_element("KickCat", "k")}}}}}.dump()));
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://kick.com/harbour_cast/videos/abc", "KickCat Global7 FfzOnly"},
      {"https://kick.com/texty/videos/abc", "! Kick didn't say whose channel this is."},
      {"https://kick.com/negative", "! Kick didn't say whose channel this is."},
      {"https://kick.com/fraction", "! Kick didn't say whose channel this is."},
      {"https://kick.com/nobody/videos/abc", "! Kick doesn't know this channel."},
      {"kick.com/harbour_cast/videos/abc", "! not a Kick VOD link"},
      {"https://kick.com", "! not a Kick VOD link"},
      {"https://kick.com//videos", "! not a Kick VOD link"},
      {"https://kick.com/a.b/videos", "! not a Kick VOD link"},
  };
  for (const auto& [url, expected] : cases) {
    failures.forget_failure(words("kick-video-abc.channel.json"));
    fs::remove(words("kick-video-abc.channel.json"));
    EXPECT_EQ(names_of(fetch(word_vod("kick", "abc", url), {"bttv", "7tv", "ffz"})), expected) << url;
  }
  EXPECT_EQ(asked("/7tv/v3/users/kick/0"), 1);
  // Kick has no BetterTTV or FrankerFaceZ emotes.
  EXPECT_EQ(names_of(fetch(word_vod("kick", "abc", "https://kick.com/harbour_cast"), {"bttv", "ffz"})), "");
}

// A service or a lookup that trickles its answer holds the call no longer
// than the whole answer's bound (shortened here), and nothing of that answer
// is filed: the other lists still arrive, and a lookup cut off is asked again
// after the quiet time like any failed one.
TEST_F(ChannelWordEmotesTest, ATrickledAnswerEndsAtTheWholeAnswersBoundAndNothingOfItIsKept) {
  const JsonRequestTiming usual = json_request_timing();
  JsonRequestTiming short_bound = usual;
  short_bound.answer_limit = std::chrono::milliseconds(600);
  set_json_request_timing(short_bound);
  sites.add_twitch_clip("AClip", {{"broadcaster", {{"id", "123"}}}});
  sites.add_kick_channel("harbour_cast", {{"user_id", 123}});
  // 400 bytes at one each 50 ms: 20 s for the whole answer, and never 60 s
  // without a byte, so only the bound can end it sooner.
  FixtureResponse trickling = FixtureResponse::text("{\"emotes\":[" + std::string(400, ' ') + "]}");
  trickling.trickle_bytes = 1;
  trickling.trickle_pause = std::chrono::milliseconds(50);

  struct Case {
    std::string trickled;  // the path whose answer trickles
    VodRecord vod;
    std::string expected;
    std::string not_kept;  // the file that answer would have been filed in
  };
  const std::vector<Case> cases = {
      {"/7tv/v3/users/twitch/123", word_vod("twitch", "987"), "Global7 FfzOnly", "twitch-123.7tv.json"},
      {"/7tv/v3/emote-sets/global", word_vod("twitch", "987"), "catJAM Both HatParty",
       "global-twitch.7tv.json"},
      {"/api/v2/channels/harbour_cast", word_vod("kick", "abc", "https://kick.com/harbour_cast/videos/abc"),
       "! contact Kick: no whole answer in time", "kick-video-abc.channel.json"},
      {"/gql", word_vod("twitch", "AClip"),
       "! read the chat from " + server.authority() + ": no whole answer in time",
       "twitch-video-AClip.channel.json"},
  };
  for (const Case& row : cases) {
    fs::remove_all(word_emotes_dir(root.path()));
    FailureMemory fresh{[this] { return monotonic; }};
    context.failures = &fresh;
    const int left_before = server.answers_left_by_clients();
    sites.intercept = [&](const testing::FixtureRequest& request) -> std::optional<FixtureResponse> {
      if (request.path == row.trickled) return trickling;
      return std::nullopt;
    };
    EXPECT_EQ(names_of(fetch(row.vod, {"7tv"})), row.expected) << row.trickled;
    EXPECT_FALSE(fs::exists(words(row.not_kept))) << row.trickled;
    // The program let go of the answer: the server didn't end it.
    EXPECT_TRUE(testing::eventually([&] { return server.answers_left_by_clients() == left_before + 1; }))
        << row.trickled;
  }
  sites.intercept = nullptr;
  set_json_request_timing(usual);
}

// An answer well under the 16 MiB a service may send, made of millions of
// empty objects that each read into a tree node of their own: its tree would
// take some 30 times the text, and the reader refuses it at its budget, as
// the service or lookup had failed: nothing of it is filed, and the other
// lists still arrive. Each would be read whole without the budget (the
// objects are ignored), so each case stands for its reader's budget.
TEST_F(ChannelWordEmotesTest, AnAnswerOfTinyValuesIsRefusedAtItsMemoryBudgetAndNothingOfItIsKept) {
  std::string tiny = "[{}";
  for (int i = 1; i < 1'500'000; ++i) tiny += ",{}";
  tiny += "]";
  ASSERT_LT(tiny.size(), kEmoteAnswerLimit);
  sites.add_twitch_clip("AClip", {{"broadcaster", {{"id", "123"}}}});
  sites.add_kick_channel("harbour_cast", {{"user_id", 123}});
  struct Case {
    std::string path;  // whose answer is made of tiny values
    std::string answer;
    VodRecord vod;
    std::string expected;
    std::string not_kept;  // the file that answer would have been filed in
  };
  const std::vector<Case> cases = {
      {"/7tv/v3/users/twitch/123", R"({"emote_set":{"emotes":)" + tiny + "}}", word_vod("twitch", "987"),
       "Global7 FfzOnly", "twitch-123.7tv.json"},
      {"/7tv/v3/emote-sets/global", R"({"emotes":)" + tiny + "}", word_vod("twitch", "987"),
       "catJAM Both HatParty", "global-twitch.7tv.json"},
      {"/api/v2/channels/harbour_cast", R"({"user_id":123,"links":)" + tiny + "}",
       word_vod("kick", "abc", "https://kick.com/harbour_cast/videos/abc"),
       "! contact Kick: unreadable " + server.url("/api/v2/channels/harbour_cast") + ": " +
           std::string(kOverJsonBudget),
       "kick-video-abc.channel.json"},
      {"/gql", R"({"data":{"video":{"owner":{"id":"123"}}},"extensions":)" + tiny + "}",
       word_vod("twitch", "987"), "! " + std::string(kOverJsonBudget), "twitch-video-987.channel.json"},
  };
  for (const Case& row : cases) {
    fs::remove_all(word_emotes_dir(root.path()));
    FailureMemory fresh{[this] { return monotonic; }};
    context.failures = &fresh;
    sites.intercept = [&](const testing::FixtureRequest& request) -> std::optional<FixtureResponse> {
      if (request.path == row.path && (row.path != "/gql" || request.body.find("owner") != std::string::npos))
        return FixtureResponse::text(row.answer);
      return std::nullopt;
    };
    EXPECT_EQ(names_of(fetch(row.vod, {"7tv"})), row.expected) << row.path;
    EXPECT_FALSE(fs::exists(words(row.not_kept))) << row.path;
  }
  sites.intercept = nullptr;
}

TEST_F(ChannelWordEmotesTest, NothingIsMadeOrAskedForOtherVods) {
  for (const VodRecord& vod : {word_vod("youtube", "abc"), word_vod("twitch", ""), word_vod("twitch", "98/7"),
                               word_vod("twitch", "../987"), word_vod("local", "1")}) {
    EXPECT_EQ(names_of(fetch(vod, {"7tv", "bttv", "ffz"})), "") << vod.platform << " " << vod.platform_id;
  }
  EXPECT_EQ(names_of(fetch(word_vod("twitch", "987"), {})), "");
  EXPECT_EQ(names_of(fetch(word_vod("twitch", "987"), {"youtube", "7TV"})), "");
  EXPECT_FALSE(fs::exists(emotes_dir(root.path())));
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(ChannelWordEmotesTest, AKnownChannelFileSparesTheLookupAndABadOneIsReplaced) {
  fs::create_directories(word_emotes_dir(root.path()));
  const fs::path file = words("twitch-video-987.channel.json");
  // Used: keys in another order, one more key; the two-element array form.
  for (const char* text : {R"({"id":"123","x":1,"platform":"twitch"})", R"(["twitch","123"])"}) {
    testing::write_file(file, text);
    EXPECT_EQ(names_of(fetch(word_vod("twitch", "987"), {"7tv"})), "catJAM Both HatParty Global7 FfzOnly")
        << text;
    EXPECT_EQ(sites.owner_lookups(), 0) << text;
  }
  // Ignored, looked up and rewritten.
  int lookups = 0;
  for (const char* text :
       {R"({"platform":"twitch","id":"12a"})", R"({"platform":"twitch","id":"123456789012345678901"})",
        R"({"platform":"twitch","id":"123"} x)", R"({"platform":"kick","id":"123"})",
        R"({"platform":"twitch","id":123})", R"(["123","twitch"])", ""}) {
    testing::write_file(file, text);
    EXPECT_EQ(names_of(fetch(word_vod("twitch", "987"), {"7tv"})), "catJAM Both HatParty Global7 FfzOnly")
        << text;
    EXPECT_EQ(sites.owner_lookups(), ++lookups) << text;
    EXPECT_EQ(testing::read_file(file), R"({"platform":"twitch","id":"123"})");
  }
  EXPECT_EQ(channel_from_text(R"({"platform":"twitch","id":"1","id":"2"})", "twitch"), std::nullopt);
  EXPECT_EQ(channel_text({"kick", "0"}), R"({"platform":"kick","id":"0"})");
}

}  // namespace
}  // namespace wq
