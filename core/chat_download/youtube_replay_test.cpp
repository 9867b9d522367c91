// The live-chat replay: each renderer's message, and the file read while it
// grows, into a real library.

#include "core/chat_download/youtube_replay.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/testing/scoped_env.h"
#include "core/vods/testing/row_fixture.h"

namespace wq {
namespace {

using Parts = std::vector<ChatPart>;

// A replay line of one action whose item is `item`.
std::string line_of(const nlohmann::json& item, const std::string& offset = "12500") {
  // nlohmann reads a brace list of pairs that start with a string as an object and other lists as
  // an array, so the additional braces around the action make "actions" an array of one object.
  return nlohmann::json{
      {"replayChatItemAction",
       {{"videoOffsetTimeMsec", offset}, {"actions", {{{"addChatItemAction", {{"item", item}}}}}}}}}
      .dump();
}

// Lays the keys of `extra` over a fixed author and time stamp, which the renderer test then
// expects in each message. `renderer({})` passes a JSON null, and update() throws on anything but
// an object, hence the check.
nlohmann::json renderer(const nlohmann::json& extra) {
  nlohmann::json value = {{"authorName", {{"simpleText", "Ana"}}}, {"timestampUsec", "1700000000500000"}};
  if (extra.is_object()) value.update(extra);
  return value;
}

// Gives {"message": {"runs": [...]}}, to be used whole as the `extra` of renderer() or, by its
// "message", next to other keys. The array is filled with push_back because a brace list could be
// taken for an object.
nlohmann::json runs(std::initializer_list<nlohmann::json> list) {
  nlohmann::json message;
  message["message"]["runs"] = nlohmann::json::array();
  for (const nlohmann::json& run : list) message["message"]["runs"].push_back(run);
  return message;
}

const nlohmann::json kText = {{"text", "hello"}};

// The author and the time stamp go into the inner header renderer, as that is where the reading
// code looks for them in a gift.
nlohmann::json gift_item(const nlohmann::json& primary_text) {
  nlohmann::json item;
  item["liveChatSponsorshipsGiftPurchaseAnnouncementRenderer"]["header"]
      ["liveChatSponsorshipsHeaderRenderer"] = renderer({{"primaryText", primary_text}});
  return item;
}

// Sends each item through youtube_line_messages as a whole line, so the choice of renderer, the
// building of parts and the shared fields are tested together.
TEST(YoutubeReplay, Renderers) {
  // This emoji meets every condition for an image. The two copies below each break one, the https
  // address or the custom flag, and must fall back to the emoji's id as text.
  const nlohmann::json emoji_custom = {{"emoji",
                                        {{"emojiId", "UCx/abc"},
                                         {"shortcuts", {":wave:"}},
                                         {"isCustomEmoji", true},
                                         {"image", {{"thumbnails", {{{"url", "https://yt3.test/wave"}}}}}}}}};
  nlohmann::json emoji_http = emoji_custom;
  emoji_http["emoji"]["image"]["thumbnails"][0]["url"] = "http://yt3.test/wave";
  nlohmann::json emoji_standard = emoji_custom;
  emoji_standard["emoji"]["isCustomEmoji"] = false;
  emoji_standard["emoji"]["emojiId"] = "😀";

  // For a case with empty parts the kind and the amount are not compared. The amount is set for
  // gifts only; what a tip was worth stays in its text.
  struct Case {
    std::string name;
    nlohmann::json item;
    ChatKind kind;
    Parts parts;  // empty: no message
    std::optional<double> amount;
  };
  // In "gift without a number" the 400 nines are too large for a double, so the word must not
  // count as a number and the amount falls back to 1.
  const Case cases[] = {
      {"text",
       {{"liveChatTextMessageRenderer", renderer(runs({kText}))}},
       ChatKind::message,
       {ChatPart::text_part("hello")},
       {}},
      {"standard emoji joins the texts",
       {{"liveChatTextMessageRenderer",
         renderer(runs({{{"text", "a "}}, emoji_standard, {{"text", " b"}}}))}},
       ChatKind::message,
       {ChatPart::text_part("a 😀 b")},
       {}},
      {"custom emoji",
       {{"liveChatTextMessageRenderer", renderer(runs({emoji_custom}))}},
       ChatKind::message,
       {ChatPart::emote(":wave:", "https://yt3.test/wave")},
       {}},
      {"custom emoji over http",
       {{"liveChatTextMessageRenderer", renderer(runs({emoji_http}))}},
       ChatKind::message,
       {ChatPart::text_part("UCx/abc")},
       {}},
      {"paid message",
       {{"liveChatPaidMessageRenderer", renderer({{"purchaseAmountText", {{"simpleText", "$5.00"}}},
                                                  {"message", runs({kText})["message"]}})}},
       ChatKind::tip,
       {ChatPart::text_part("$5.00 hello")},
       {}},
      {"sticker",
       {{"liveChatPaidStickerRenderer", renderer({{"purchaseAmountText", {{"simpleText", "€2.00"}}}})}},
       ChatKind::tip,
       {ChatPart::text_part("€2.00 Super Sticker")},
       {}},
      {"sticker without amount",
       {{"liveChatPaidStickerRenderer", renderer({})}},
       ChatKind::tip,
       {ChatPart::text_part("Super Sticker")},
       {}},
      {"membership",
       {{"liveChatMembershipItemRenderer",
         renderer({{"headerSubtext",
                    {{"runs", nlohmann::json::array({{{"text", "Welcome to "}}, {{"text", "Club"}}})}}}})}},
       ChatKind::sub,
       {ChatPart::text_part("Welcome to Club")},
       {}},
      {"membership milestone",
       {{"liveChatMembershipItemRenderer",
         renderer({{"headerPrimaryText", {{"simpleText", "Member for 3 months"}}},
                   {"message", runs({kText})["message"]}})}},
       ChatKind::sub,
       {ChatPart::text_part("Member for 3 months hello")},
       {}},
      {"membership without text", {{"liveChatMembershipItemRenderer", renderer({})}}, ChatKind::sub, {}, {}},
      {"gift",
       gift_item({{"runs", nlohmann::json::array(
                               {{{"text", "Gifted "}}, {{"text", "5"}}, {{"text", " memberships"}}})}}),
       ChatKind::gift,
       {ChatPart::text_part("Gifted 5 memberships")},
       5},
      {"gift without a number",
       gift_item({{"simpleText", "Gifted some " + std::string(400, '9')}}),
       ChatKind::gift,
       {ChatPart::text_part("Gifted some " + std::string(400, '9'))},
       1},
      {"unknown renderer",
       {{"liveChatViewerEngagementMessageRenderer", renderer(runs({kText}))}},
       ChatKind::message,
       {},
       {}},
  };
  for (const Case& c : cases) {
    const auto messages = youtube_line_messages(line_of(c.item));
    if (c.parts.empty()) {
      EXPECT_TRUE(messages.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(messages.size(), 1u) << c.name;
    const ChatMessage& message = messages[0];
    EXPECT_EQ(message.kind, c.kind) << c.name;
    EXPECT_EQ(message.parts, c.parts) << c.name;
    EXPECT_EQ(message.amount, c.amount) << c.name;
    EXPECT_EQ(message.time, 12.5) << c.name;
    EXPECT_EQ(message.author, "Ana") << c.name;
    // The two times can be compared exactly: 12.5 and 1700000000.5 have exact binary forms, and
    // the microseconds are below 2^53, so they are read without rounding.
    EXPECT_EQ(message.sent_at, 1700000000.5) << c.name;
  }
}

// The lines fail at different steps: some aren't JSON or hold no replay action, others have an
// offset text that isn't wholly a finite decimal number, and the last gives its offset as a JSON
// number, where only a text is taken.
TEST(YoutubeReplay, LinesThatYieldNothing) {
  const nlohmann::json item = {{"liveChatTextMessageRenderer", renderer(runs({kText}))}};
  for (const std::string& line :
       {std::string("not json"), std::string("{}"), std::string("[]"), line_of(item, "nan"),
        line_of(item, "inf"), line_of(item, "12x"), line_of(item, ""), line_of(item, "0x10"),
        std::string(R"({"replayChatItemAction":{"videoOffsetTimeMsec":5,"actions":[]}})")})
    EXPECT_TRUE(youtube_line_messages(line).empty()) << line;
  // A time stamp that doesn't read leaves the send time out.
  nlohmann::json odd = item;
  // "-inf" does parse as a double, so this reaches the test for a finite value and not just the
  // parser's error.
  odd["liveChatTextMessageRenderer"]["timestampUsec"] = "-inf";
  odd["liveChatTextMessageRenderer"].erase("authorName");
  const auto messages = youtube_line_messages(line_of(odd, "-1500"));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].sent_at, std::nullopt);
  EXPECT_EQ(messages[0].author, "?");
  EXPECT_EQ(messages[0].time, -1.5);
}

// "a" has both forms and its simple text wins; "b" skips the number and the emoji between its
// texts. "c" shows that empty runs give an empty text, while a plain string, an empty object and a
// missing key give none.
TEST(YoutubeReplay, YoutubeText) {
  const auto value = nlohmann::json::parse(
      R"({"a":{"simpleText":"s","runs":[{"text":"r"}]},"b":{"runs":[{"text":"x"},5,{"emoji":{}},{"text":"y"}]},
          "c":{"runs":[]},"d":"plain","e":{}})");
  EXPECT_EQ(youtube_text(value, "/a"), "s");
  EXPECT_EQ(youtube_text(value, "/b"), "xy");
  EXPECT_EQ(youtube_text(value, "/c"), "");
  EXPECT_EQ(youtube_text(value, "/d"), std::nullopt);
  EXPECT_EQ(youtube_text(value, "/e"), std::nullopt);
  EXPECT_EQ(youtube_text(value, "/f"), std::nullopt);
}

// The members depend on each other from top to bottom: the paths need the folder, the VOD and the
// second opening need the library, the store needs both of these and the context refers to the
// store. C++ initializes members in the order they are declared, so that order must stay.
class ReplayFile : public ::testing::Test {
 protected:
  // The stream lives for this one statement and closes at its end, so the text is in the file
  // before the reader looks. Once the file is renamed this would start a new one under the old
  // name, so the test then writes to `complete` itself.
  void append(const std::string& text) { std::ofstream(partial, std::ios::app | std::ios::binary) << text; }
  // Message i sits at i seconds. Against the duration of 100 seconds, message 3 reports 0.03 and
  // message 150 lies past the end.
  std::string text_line(int i) {
    return line_of({{"liveChatTextMessageRenderer", renderer(runs({{{"text", "m" + std::to_string(i)}}}))}},
                   std::to_string(i * 1000));
  }
  // Counts through the first opening of the library, while the store writes through the second.
  int64_t stored() { return library.scalar("SELECT count(*) FROM chat WHERE vod_id = ?1", vod); }

  testing::RowLibrary library;
  testing::TempDir folder;
  std::filesystem::path partial = folder / "chat-1.live_chat.json.part";
  std::filesystem::path complete = folder / "chat-1.live_chat.json";
  int64_t vod = library.add_vod("1", 100.0);
  LockedLibrary other{library.open_again()};
  ChatStore store{vod, handle_of(other), {}, {}};
  std::vector<double> reported;
  // The values follow the order of the struct's fields. `last_save` starts at the fixture's
  // construction, and the counts of pending messages below rest on no timed save having come due
  // since then.
  YoutubeReplayContext context{store, false,
                               {},    std::chrono::steady_clock::now(),
                               100.0, [this](double progress) { reported.push_back(progress); }};
  // The unfinished name is tried first, and the finished one is there for a download that ended
  // before the first read.
  YoutubeReplayReader reader{{partial, complete}, {}, {}, false};
};

TEST_F(ReplayFile, ReadsWhileItGrows) {
  library.exec("INSERT INTO chat (vod_id, time, author, text, parts) VALUES (?1, 1, 'old', 'old', '[]')",
               vod);
  // Nothing written yet: nothing opened, nothing deleted.
  ASSERT_TRUE(read_youtube_chat_file(reader, context, false));
  EXPECT_FALSE(reader.opened());
  EXPECT_EQ(stored(), 1);

  // A line split over two calls is handled once it is complete; the first
  // line clears the old chat.
  append("not a replay line\n" + text_line(1) + "\n" + text_line(2).substr(0, 20));
  // Two lines are complete here but only one message is pending, since the first isn't a replay
  // line. The 20 characters of message 2 wait in the reader's partial text.
  ASSERT_TRUE(read_youtube_chat_file(reader, context, false));
  EXPECT_TRUE(reader.opened());
  EXPECT_TRUE(context.started);
  EXPECT_EQ(context.pending.size(), 1u);
  append(text_line(2).substr(20) + "\n");
  // yt-dlp renames the finished file; the open file is read on.
  std::filesystem::rename(partial, complete);
  // Message 150 is past the duration and must be reported as 0.999, not 1.5. Message 3 gets no
  // line feed, so the next call leaves it waiting and only the final one hands it over.
  std::ofstream(complete, std::ios::app) << text_line(150) << "\n" << text_line(3);
  ASSERT_TRUE(read_youtube_chat_file(reader, context, false));
  EXPECT_EQ(context.pending.size(), 3u);
  ASSERT_TRUE(read_youtube_chat_file(reader, context, true));  // the last line has no line feed
  EXPECT_EQ(context.pending.size(), 4u);
  // The old row is gone and the four new messages are still pending, so the table is empty.
  EXPECT_EQ(stored(), 0);
  // Progress follows the latest message and not the furthest one: it falls back from 0.999 to 3 /
  // 100.
  EXPECT_EQ(reported.back(), 0.03);
  EXPECT_EQ(*std::max_element(reported.begin(), reported.end()), 0.999);
}

// Covers both limits in one file: 500 waiting messages force a save whatever the clock says, and a
// line above the maximum length costs neither the lines after it nor unbounded memory.
TEST_F(ReplayFile, SavesEveryFiveHundredAndSkipsOverlongLines) {
  // Ten bytes over the limit and then a line feed: the skipping must stop there, or the first
  // message after it would be lost too.
  std::string lines = std::string(kMaxReplayLine + 10, 'x') + "\n";
  for (int i = 0; i < 500; ++i) lines += text_line(i) + "\n";
  append(lines);
  ASSERT_TRUE(read_youtube_chat_file(reader, context, false));
  EXPECT_EQ(stored(), 500);
  EXPECT_TRUE(context.pending.empty());
  EXPECT_LE(reader.partial.size(), kMaxReplayLine);
  // An overlong last line is dropped, not kept growing.
  append(std::string(kMaxReplayLine + 10, 'y'));
  // The reader is told that this is the end, yet the start of the overlong line must not be handed
  // over as a last line; the count stays at 500.
  ASSERT_TRUE(read_youtube_chat_file(reader, context, true));
  EXPECT_TRUE(reader.partial.empty());
  EXPECT_EQ(stored(), 500);
}

}  // namespace
}  // namespace wq
