// The lenient rules of an annotations file's lists: accounts, logins,
// streamer ids, player names and other points of view. A value a rule
// refuses leaves its member empty and never fails the file.

#include "core/annotations/annotation_lists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace wq {
namespace {

using json = nlohmann::json;

// Accepted accounts come first, showing the trimming, the lowered platform and the untouched
// login; the rest each give no account.
TEST(AnnotationLists, AccountRule) {
  struct Case {
    json value;
    std::optional<Account> account;
  };
  // nlohmann::json turns a braced list of pairs that begin with a string into an object, so most
  // values here are objects; the last two are a bare string and a null.
  const Case cases[] = {
      {{{"platform", " Twitch "}, {"login", "  Some_User\t"}}, Account{"twitch", "Some_User"}},
      {{{"platform", "youtube"}, {"login", "@chan.nel"}}, Account{"youtube", "@chan.nel"}},
      {{{"platform", "YOUTUBE"}, {"login", "plain"}}, Account{"youtube", "plain"}},
      {{{"platform", "kick"}, {"login", "a-b.c_d"}}, Account{"kick", "a-b.c_d"}},
      {{{"platform", "youtube"}, {"login", "@"}}, std::nullopt},
      {{{"platform", "youtube"}, {"login", "@@a"}}, std::nullopt},  // one '@' only
      {{{"platform", "kick"}, {"login", "..."}}, std::nullopt},
      {{{"platform", "twitch"}, {"login", "@user"}}, std::nullopt},
      {{{"platform", "twitch"}, {"login", "a b"}}, std::nullopt},
      {{{"platform", "twitch"}, {"login", "ünï"}}, std::nullopt},
      {{{"platform", "twitch"}, {"login", ""}}, std::nullopt},
      {{{"platform", "vimeo"}, {"login", "a"}}, std::nullopt},
      {{{"platform", "twitch"}}, std::nullopt},
      {{{"platform", 1}, {"login", "a"}}, std::nullopt},
      {{{"platform", "twitch"}, {"login", nullptr}}, std::nullopt},
      {"twitch:a", std::nullopt},
      {nullptr, std::nullopt},
  };
  // The value is streamed so that a failure shows which case it was.
  for (const Case& c : cases) EXPECT_EQ(read_account(c.value), c.account) << c.value;
}

TEST(AnnotationLists, StreamerAndPlayerRules) {
  // The runs of 64 and 65 letters pin both sides of the length limit, and "Some_Name" shows that
  // upper case is refused, not lowered.
  const std::pair<json, std::optional<std::string>> streamers[] = {
      {"some-name_1", "some-name_1"},
      {"  abc  ", "abc"},
      {"Some_Name", std::nullopt},
      {"-lead", std::nullopt},
      {"   ", std::nullopt},
      {std::string(65, 'a'), std::nullopt},
      {std::string(64, 'a'), std::string(64, 'a')},
      {"a.b", std::nullopt},
      {5, std::nullopt},
      {nullptr, std::nullopt},
  };
  for (const auto& [value, streamer] : streamers) EXPECT_EQ(read_member_streamer(value), streamer) << value;
  // A player name has no character rule, so only blank texts and values that are not strings are
  // refused.
  const std::pair<json, std::optional<std::string>> players[] = {
      {"  Bob \n", "Bob"}, {" \t ", std::nullopt},  {"", std::nullopt},
      {3, std::nullopt},   {nullptr, std::nullopt}, {"\u3000Ann\u00A0", "Ann"},  // Unicode white space
  };
  for (const auto& [value, player] : players) EXPECT_EQ(read_member_player(value), player) << value;
}

// Member B has all three lenient values refused yet stays in the list, with an empty role; member
// C leaves them out and ends up with the same empty members.
TEST(AnnotationLists, CastMembersKeepOnlyWhatTheirRulesAccept) {
  json cast = json::parse(R"([
    {"name": "A", "role": "host", "player": "  Bob ", "account": {"platform": "Twitch", "login": " Some_User "},
     "streamer": "a_b"},
    {"name": "B", "role": "", "player": 5, "account": {"platform": "vimeo", "login": "x"}, "streamer": "Up"},
    {"name": "C", "role": "any role at all"}
  ])");
  // The list must be a variable, not a temporary, because read_cast takes a non-const reference.
  auto members = read_cast(cast);
  // ASSERT rather than EXPECT: the next check dereferences the result, which holds no list after a
  // failure.
  ASSERT_TRUE(members) << members.error().text();
  EXPECT_EQ(*members, (std::vector<CastMember>{
                          {"A", {}, "host", "Bob", Account{"twitch", "Some_User"}, "a_b"},
                          {"B", {}, "", std::nullopt, std::nullopt, std::nullopt},
                          {"C", {}, "any role at all", std::nullopt, std::nullopt, std::nullopt},
                      }));
}

// Gives a valid element with one value replaced. `change` is a JSON pointer, so "/video/id"
// reaches the nested id, and an empty one leaves the element as it is. The blanks around the
// texts, the mixed-case platform and the extra member test trimming, lowering and ignoring along
// the way.
json pov(const std::string& change, const json& value) {
  json element = json::parse(R"({"player": " P ", "account": {"platform": "kick", "login": "k"},
    "video": {"platform": " YouTube ", "id": " v-1_2 "}, "start": " 2024-05-01T20:00:00Z ", "duration": 90.5,
    "extra": true})");
  if (!change.empty()) {
    if (value.is_null() && change != "start")
      element[json::json_pointer(change)] = nullptr;
    else
      element[json::json_pointer(change)] = value;
  }
  return element;
}

TEST(AnnotationLists, PointsOfView) {
  const Pov kept{"P", Account{"kick", "k"}, Video{"youtube", "v-1_2"}, "2024-05-01T20:00:00Z", 90.5};
  // The unchanged element must be accepted first; otherwise the refusals below would not show that
  // the one changed value caused them.
  EXPECT_EQ(read_pov(pov("", nullptr)), kept);
  struct Case {
    std::string pointer;
    json value;
  };
  // Each case spoils a single member. Zero is refused as well as negative durations, and "/video"
  // replaces the whole object with a string.
  const Case dropped[] = {
      {"/duration", 0},
      {"/duration", -1},
      {"/duration", "90"},
      {"/start", "2024-05-01T20:00:00"},   // no offset
      {"/start", "2024-05-01 20:00:00Z"},  // a blank for the T
      {"/start", 5},
      {"/video/id", "a.b"},
      {"/video/id", "  "},
      {"/video/platform", "vimeo"},
      {"/video", "youtube:v"},
      {"/account/platform", "vimeo"},
      {"/player", " "},
  };
  for (const Case& c : dropped) EXPECT_EQ(read_pov(pov(c.pointer, c.value)), std::nullopt) << c.pointer;
  // An absent member cannot be made through pov(), which only sets values, so it is erased here.
  json missing = pov("", nullptr);
  missing.erase("duration");
  EXPECT_EQ(read_pov(missing), std::nullopt);

  // The refused middle element goes alone: its neighbours stay, in order, with durations 90.5 and
  // 3.
  EXPECT_EQ(read_povs(json::array({pov("", nullptr), pov("/duration", 0), pov("/duration", 3)})),
            (std::vector<Pov>{kept, Pov{kept.player, kept.account, kept.video, kept.start, 3}}));
  // Values that are not arrays give an empty list, not an error.
  for (const json& other : {json(nullptr), json::object(), json("povs"), json(3)})
    EXPECT_TRUE(read_povs(other).empty()) << other;
}

}  // namespace
}  // namespace wq
