// Twitch comments: one comment read from its edge (notices, cheers, emotes,
// colours) and a page's refusals.

#include "core/chat_download/twitch_comments.h"

#include <gtest/gtest.h>

namespace wq {
namespace {

// The made-up host shows in the expected links that the host comes from the reading.
const TwitchCommentReading kReading{default_cheer_prefixes(), "https://emotes.test"};

// Gives an edge with every field the reader looks at, so a test can spoil chosen fields and leave
// the rest valid.
nlohmann::json edge(const std::string& id, double offset, const nlohmann::json& fragments,
                    const std::string& author = "ana") {
  return {{"node",
           {{"id", id},
            {"contentOffsetSeconds", offset},
            {"createdAt", "2024-01-01T00:00:10Z"},
            {"commenter", {{"displayName", author}}},
            {"message", {{"userColor", "#FF0000"}, {"fragments", fragments}}}}}};
}

// One fragment of plain text; its emote is null instead of absent, so the emote path leads to no
// string.
nlohmann::json said(const std::string& text) {
  return nlohmann::json::array({{{"text", text}, {"emote", nullptr}}});
}

// Runs the classifier alone with two known prefixes, so neither JSON nor the default prefix set
// affects the outcome.
TEST(TwitchComments, KindsAndAmounts) {
  const CheerPrefixes prefixes = {"cheer", "pride"};
  struct Case {
    const char* author;
    const char* text;
    ChatKind kind;
    std::optional<double> amount;
  };
  // The near misses matter as much as the hits. "bo" writing about Ana is no notice, as the name
  // must be the author's own. Two spaces after "Ana" pass the name check but leave a rest that
  // starts with a space, so no wording fits. U+3000 separates words like a space, which makes 1 +
  // 2 = 3, and a repeated cheer counts twice.
  const Case cases[] = {
      {"ana", "Ana subscribed at Tier 1.", ChatKind::sub, 1},
      {"ana", "Ana subscribed at Tier 3000 now", ChatKind::sub, 3000},
      {"ana", "ana subscribed with Prime. They've subscribed for 3 months!", ChatKind::sub, 1},
      {"ana", "Ana is gifting 5 Tier 1 Subs to the community!", ChatKind::gift, 5},
      {"ana", "Ana is gifting many subs", ChatKind::gift, 1},
      {"ana", "Ana gifted a Tier 1 sub to Bo!", ChatKind::gift, 1},
      {"bo", "Ana subscribed at Tier 1.", ChatKind::message, std::nullopt},
      {"ana", "Anna subscribed at Tier 1.", ChatKind::message, std::nullopt},
      {"ana", "Ana  subscribed at Tier 1.", ChatKind::message, std::nullopt},
      {"ana", "Cheer100 great stream Pride50", ChatKind::tip, 150},
      {"ana", "cheer100x 100 Cheer", ChatKind::message, std::nullopt},
      {"ana", "Kappa100", ChatKind::message, std::nullopt},
      {"ana", "CHEER1\u3000cheer2", ChatKind::tip, 3},
      {"ana", "cheer1 cheer1", ChatKind::tip, 2},
  };
  for (const Case& c : cases) {
    ChatMessage message;
    message.author = c.author;
    twitch_kind_and_amount(message, c.text, prefixes);
    EXPECT_EQ(message.kind, c.kind) << c.text;
    EXPECT_EQ(message.amount, c.amount) << c.text;
  }
  // A number past the range of a double adds nothing, and nothing throws.
  ChatMessage huge;
  huge.author = "ana";
  // 400 nines don't fit a double, so that word is skipped and only the 5 of the next one counts.
  twitch_kind_and_amount(huge, "cheer" + std::string(400, '9') + " cheer5", prefixes);
  EXPECT_EQ(huge.kind, ChatKind::tip);
  EXPECT_EQ(huge.amount, 5.0);
  // The message still holds the tip of 5 from the call before, so this also shows that a notice
  // replaces both kind and amount.
  twitch_kind_and_amount(huge, "Ana is gifting " + std::string(400, '9') + " subs", prefixes);
  EXPECT_EQ(huge.kind, ChatKind::gift);
  EXPECT_EQ(huge.amount, 1.0);
}

TEST(TwitchComments, CommentFromItsEdge) {
  // The '-' in the second emote's id makes it fall back to its text "LUL". The fragment with an
  // empty id and no text adds nothing. The last one loses its invisible tag character, and its "!"
  // joins "LUL" in a single text part.
  const auto kappa =
      twitch_comment(edge("c1", 12.5,
                          nlohmann::json::array({{{"text", "hi "}, {"emote", nullptr}},
                                                 {{"text", "Kappa"}, {"emote", {{"emoteID", "25"}}}},
                                                 {{"text", "LUL"}, {"emote", {{"emoteID", "emotesv2_ab-1"}}}},
                                                 {{"emote", {{"emoteID", ""}}}},
                                                 {{"text", "!\U000E0020"}}})),
                     kReading);
  ASSERT_TRUE(kappa);
  EXPECT_EQ(kappa->id, "c1");
  EXPECT_EQ(kappa->offset, 12.5);
  EXPECT_EQ(kappa->message.author, "ana");
  EXPECT_EQ(kappa->message.color, "#FF0000");
  // Midnight UTC on 2024-01-01 is 1704067200, and the edge's time is ten seconds later.
  EXPECT_EQ(kappa->message.sent_at, 1704067210.0);
  EXPECT_EQ(
      kappa->message.parts,
      (std::vector<ChatPart>{ChatPart::text_part("hi "),
                             ChatPart::emote("Kappa", "https://emotes.test/emoticons/v2/25/default/dark/1.0"),
                             ChatPart::text_part("LUL!")}));

  // Fields other than the id and offset may be absent or malformed: the comment is still read,
  // with "?" for the author and no colour or sending time.
  nlohmann::json bare = edge("c2", 3, said("x"));
  bare["node"].erase("commenter");
  bare["node"]["message"]["userColor"] = "red";
  bare["node"]["createdAt"] = "yesterday";
  const auto defaults = twitch_comment(bare, kReading);
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->message.author, "?");
  EXPECT_EQ(defaults->message.color, std::nullopt);
  EXPECT_EQ(defaults->message.sent_at, std::nullopt);

  // Values of the wrong type aren't converted: a numeric id or an offset written as a string loses
  // the comment, and so does a node or edge that isn't an object.
  for (const char* broken :
       {R"({"node":{"contentOffsetSeconds":1}})", R"({"node":{"id":"x"}})",
        R"({"node":{"id":5,"contentOffsetSeconds":1}})", R"({"node":{"id":"x","contentOffsetSeconds":"1"}})",
        R"({"node":[]})", "[]", "7"})
    EXPECT_FALSE(twitch_comment(nlohmann::json::parse(broken), kReading)) << broken;
}

TEST(TwitchComments, PageRefusals) {
  struct Case {
    const char* answer;
    const char* error;  // "" for a page
    bool transient;
  };
  // An empty video object is a page without comments, not a failure. In the last case the edges
  // are an object and hasNextPage is a string; both are treated as absent.
  const Case cases[] = {
      {R"({"errors":[{"message":"service timeout"}]})", "Twitch wouldn't give the chat: service timeout",
       true},
      {R"({"data":{}})", "unreadable chat from Twitch", false},
      {R"({"data":{"video":5}})", "unreadable chat from Twitch", false},
      {R"({"data":{"video":null}})", "Twitch says this VOD doesn't exist. It may have been deleted.", false},
      {R"({"data":{"video":{}}})", "", false},
      {R"({"data":{"video":{"comments":{"edges":{},"pageInfo":{"hasNextPage":"yes"}}}}})", "", false},
  };
  for (const Case& c : cases) {
    const auto page = read_twitch_page(nlohmann::json::parse(c.answer), kReading);
    if (!*c.error) {
      ASSERT_TRUE(page) << c.answer;
      EXPECT_TRUE(page->comments.empty());
      EXPECT_FALSE(page->has_next);
      // A page that was read holds no error, so the checks below must be skipped.
      continue;
    }
    ASSERT_FALSE(page) << c.answer;
    EXPECT_EQ(page.error().text(), c.error);
    EXPECT_EQ(page.error().is_transient(), c.transient);
  }
}

}  // namespace
}  // namespace wq
