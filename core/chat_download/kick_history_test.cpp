// Kick chat history: an entry's parts, kinds and times, and the bot's
// announcements that settle which subscriptions count.

#include "core/chat_download/kick_history.h"

#include <gtest/gtest.h>

namespace wq {
namespace {

using Parts = std::vector<ChatPart>;

// A made-up host, so the expected picture addresses show that the host argument is the one used.
const std::string kHost = "https://files.test";

// Spells out the address layout that kick_parts must produce: host, "/emotes/", id, "/fullsize".
ChatPart kick_emote(const std::string& name, const std::string& id) {
  return ChatPart::emote(name, kHost + "/emotes/" + id + "/fullsize");
}

TEST(KickHistory, EmoteTokens) {
  struct Case {
    const char* content;
    Parts parts;
  };
  // An emote may have an empty name or a colon in it, but its id needs at least one digit and
  // nothing else. The "x1" case shows that a bad token also turns the good one after it into text,
  // while in the "[emote::c]" case the emote before the bad token is kept.
  const Case cases[] = {
      {"", {}},
      {"plain words", {ChatPart::text_part("plain words")}},
      {"hi [emote:37226:KEKW] there",
       {ChatPart::text_part("hi "), kick_emote("KEKW", "37226"), ChatPart::text_part(" there")}},
      {"[emote:1:a][emote:2:b:c]", {kick_emote("a", "1"), kick_emote("b:c", "2")}},
      {"[emote:5:]", {kick_emote("", "5")}},
      {"[emote:x1:a] [emote:2:b]", {ChatPart::text_part("[emote:x1:a] [emote:2:b]")}},
      {"a [emote:2:b] [emote::c]",
       {ChatPart::text_part("a "), kick_emote("b", "2"), ChatPart::text_part(" [emote::c]")}},
      {"[emote:12", {ChatPart::text_part("[emote:12")}},
      {"[emote:12]", {ChatPart::text_part("[emote:12]")}},
  };
  for (const Case& c : cases) EXPECT_EQ(kick_parts(c.content, kHost), c.parts) << c.content;
}

// An entry as the history endpoint gives it, sent 10 s after the start used in the tests below.
// The metadata goes in as a string, not as a nested object, since that is how kick_entry reads it.
nlohmann::json entry(const std::string& author, const std::string& content,
                     const std::optional<std::string>& metadata = std::nullopt) {
  nlohmann::json value = {{"id", "m1"},
                          {"created_at", "2023-11-14T22:13:30Z"},
                          {"content", content},
                          {"sender", {{"username", author}, {"identity", {{"color", "#00FF7F"}}}}}};
  if (metadata) value["metadata"] = *metadata;
  return value;
}

TEST(KickHistory, KindsOfEntries) {
  // This is 2023-11-14T22:13:20Z, so entries sent at 22:13:30 have time 10 and the renewal
  // celebrated at 22:13:00 has event time -20.
  const double start = 1'700'000'000;
  const std::string renewed =
      R"({"celebration":{"type":"subscription_renewed","created_at":"2023-11-14T22:13:00Z"}})";
  struct Case {
    const char* author;
    std::string content;
    std::optional<std::string> metadata;
    ChatKind kind;
    std::optional<double> amount;
    std::optional<double> event_time;
  };
  // "1,000" reads as 1000. "9 KICKS" stays a message because the match minds letter case and the
  // text has no " sub" either. The bot's name matches in any case but only as a whole, so
  // "kickbot2" is an ordinary author. In the last row 400 nines are too large for a double, so the
  // amount falls back to 1.
  const Case cases[] = {
      {"KickBot", "ana just gifted 1,000 KICKs to the streamer", {}, ChatKind::tip, 1000, {}},
      {"kickbot", "ana gifted 5 subs to the community", {}, ChatKind::gift, 5, {}},
      {"KICKBOT", "ana gifted many subs", {}, ChatKind::gift, 1, {}},
      {"kickbot", "ana just gifted 3 subs", {}, ChatKind::gift, 3, {}},
      {"kickbot", "ana just gifted 9 KICKS", {}, ChatKind::message, {}, {}},
      {"kickbot", "ana just subscribed!", {}, ChatKind::sub, {}, {}},
      {"kickbot", "ana has subscribed for 2 months", {}, ChatKind::sub, {}, {}},
      {"kickbot", "welcome everyone", {}, ChatKind::message, {}, {}},
      {"kickbot2", "ana just subscribed!", {}, ChatKind::message, {}, {}},
      {"ana", "ana just subscribed!", {}, ChatKind::message, {}, {}},
      {"ana", "thanks", renewed, ChatKind::sub, {}, -20},
      {"ana", "thanks", R"({"celebration":{"type":"subscription_renewed"}})", ChatKind::sub, {}, {}},
      {"ana", "thanks", R"({"celebration":{"type":"other"}})", ChatKind::message, {}, {}},
      {"ana", "thanks", "not json", ChatKind::message, {}, {}},
      {"kickbot", "ana gifted " + std::string(400, '9') + " subs", {}, ChatKind::gift, 1, {}},
  };
  for (const Case& c : cases) {
    const auto read = kick_entry(entry(c.author, c.content, c.metadata), start, kHost);
    ASSERT_TRUE(read) << c.content;
    EXPECT_EQ(read->message.kind, c.kind) << c.author << ": " << c.content;
    EXPECT_EQ(read->message.amount, c.amount) << c.content;
    EXPECT_EQ(read->message.event_time, c.event_time) << c.content;
  }
  const auto plain = kick_entry(entry("ana", "hi"), start, kHost);
  EXPECT_EQ(plain->id, "m1");
  EXPECT_EQ(plain->sent, 1'700'000'010.0);
  EXPECT_EQ(plain->message.time, 10);
  EXPECT_EQ(plain->message.sent_at, 1'700'000'010.0);
  EXPECT_EQ(plain->message.color, "#00FF7F");

  nlohmann::json bare = entry("ana", "hi");
  // A missing sender doesn't cost the entry: the author becomes "?".
  bare.erase("sender");
  EXPECT_EQ(kick_entry(bare, start, kHost)->message.author, "?");
  // Each required field is tried absent and then as a number, which must count the same as absent.
  for (const char* key : {"id", "created_at", "content"}) {
    nlohmann::json broken = entry("ana", "hi");
    broken.erase(key);
    EXPECT_FALSE(kick_entry(broken, start, kHost)) << key;
    broken[key] = 5;
    EXPECT_FALSE(kick_entry(broken, start, kHost)) << key;
  }
  nlohmann::json undated = entry("ana", "hi");
  // A space instead of the "T" and no time zone: not an RFC 3339 time, so there is no entry.
  undated["created_at"] = "2023-11-14 22:13:30";
  EXPECT_FALSE(kick_entry(undated, start, kHost));
}

TEST(KickHistory, BotAnnouncementsDemoteRenewals) {
  // Rows are built by hand so that the message's time and the event's time can differ; only the
  // latter decides the match.
  auto row = [](int64_t id, const std::string& author, const std::string& text, double time,
                std::optional<double> event_time) {
    ChatMessage message;
    message.author = author;
    message.parts = {ChatPart::text_part(text)};
    message.time = time;
    message.event_time = event_time;
    return StoredChat{id, message};
  };
  // The bot speaks at 100 and at 400. Row 2's event at 219 is 119 s from the first line, which
  // names "@ana ". Row 4 has the same name in capitals but is 120 s away, just outside. Row 3's
  // name stands only in the line at 400, 180 s from its event at 220. Row 5's author is a word of
  // the first line, but without the "@" before it.
  const std::vector<StoredChat> rows = {
      row(1, "KickBot", "Welcome @Ana for subscribing!", 100, std::nullopt),
      row(2, "ana", "thanks", 90, 219.0),  // 119 s from the bot's line
      row(3, "Bo", "renewed", 95, 220.0),  // no bot line names bo
      row(4, "ANA", "again", 300, 220.0),  // 120 s away: not demoted
      row(5, "Welcome", "x", 50, 100.0),   // "@welcome " appears nowhere
      row(6, "kickbot", "@bo hi", 400, std::nullopt),
  };
  const auto lines = kick_bot_lines(rows);
  // Rows 1 and 6, whose author is the bot in different letter case.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "welcome @ana for subscribing!");
  EXPECT_EQ(bot_announced_subs(rows, lines), (std::vector<int64_t>{2}));
}

}  // namespace
}  // namespace wq
