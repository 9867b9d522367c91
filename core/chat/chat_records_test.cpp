/*
 * Pins down the conversions of chat messages with tables of inputs and exact outputs. The JSON
 * text and the wording of the errors are compared as whole strings, so a change in key order,
 * spacing, escaping or phrasing fails here. Successful reads are checked field by field, including
 * which optional fields stay empty.
 */
#include "core/chat/chat_records.h"

#include <gtest/gtest.h>

namespace wq {
namespace {

using Parts = std::vector<ChatPart>;

// The cases cover each side of the spacing rule: an emote between texts, white space already
// there, two emotes in a row, two texts in a row, and an empty text between an emote and a text.
TEST(ChatRecords, PlainTextFromParts) {
  const ChatPart kappa = ChatPart::emote("Kappa", "https://e/1");
  struct Case {
    Parts parts;
    const char* text;
  };
  const Case cases[] = {
      {{}, ""},
      {{ChatPart::text_part("  hi  ")}, "hi"},
      {{ChatPart::text_part("look"), kappa, ChatPart::text_part("there")}, "look Kappa there"},
      {{ChatPart::text_part("hi "), kappa}, "hi Kappa"},
      {{kappa, kappa}, "Kappa Kappa"},
      {{ChatPart::text_part("a"), ChatPart::text_part("b")}, "ab"},
      {{ChatPart::emote("A", "u"), ChatPart::text_part(""), ChatPart::text_part("b")}, "A b"},
      {{ChatPart::text_part("x\u3000"), kappa}, "x\u3000Kappa"},  // ideographic space is white space
  };
  for (const Case& c : cases) EXPECT_EQ(chat_text_from_parts(c.parts), c.text) << c.text;
}

TEST(ChatRecords, PartsJsonIsExactAndReadsBack) {
  // The quote, the line break and the control byte each need an escape, and the emote's empty name
  // must still be written as a key.
  const Parts parts = {ChatPart::text_part("say \"hi\"\n\x01"), ChatPart::emote("", "https://x/y")};
  const std::string json = chat_parts_to_json(parts);
  EXPECT_EQ(
      json,
      R"([{"type":"text","text":"say \"hi\"\n\u0001"},{"type":"emote","name":"","url":"https://x/y"}])");
  EXPECT_EQ(chat_parts_from_json(json).value(), parts);
  EXPECT_EQ(chat_parts_to_json({}), "[]");
}

TEST(ChatRecords, PartsJsonRefusals) {
  EXPECT_TRUE(chat_parts_from_json(" [] ").value().empty());
  // Reading is looser than writing: the keys may come in another order and the unknown "x" is
  // passed over.
  EXPECT_EQ(chat_parts_from_json(R"([{"text":"hi","type":"text","x":1}])").value(),
            Parts{ChatPart::text_part("hi")});
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {R"([{"type":"Text","text":"hi"}])", "unknown variant `Text`, expected `text` or `emote`"},
      {R"([{"type":"emote","name":"a"}])", "missing field `url`"},
      {R"([{"text":"a"}])", "missing field `type`"},
      {R"([{"type":"text","text":"a","text":"b"}])", "duplicate field `text`"},
      {R"([{"type":"text","text":5}])", "invalid type: integer `5`, expected a string"},
  };
  for (const Case& c : cases) {
    auto parts = chat_parts_from_json(c.text);
    // Stops the test here on an unexpected success, since error() below is only meaningful for a
    // failed result.
    ASSERT_FALSE(parts) << c.text;
    EXPECT_EQ(parts.error().text(), c.message);
  }
  // The first is valid JSON but not an array; the second has more text after a complete array.
  EXPECT_FALSE(chat_parts_from_json("{}"));
  EXPECT_FALSE(chat_parts_from_json("[] []"));
}

TEST(ChatRecords, SmallReaders) {
  EXPECT_TRUE(is_hex_color("#a1B2c3"));
  // In turn: five digits, a trailing space, no "#", and letters beyond f.
  for (const char* bad : {"#a1b2c", "#a1b2c3 ", "a1b2c3d", "#gggggg"}) EXPECT_FALSE(is_hex_color(bad)) << bad;
  EXPECT_EQ(leading_number("1,500 bits"), 1500.0);
  EXPECT_EQ(leading_number("12.5"), 12.0);
  EXPECT_EQ(leading_number("$5"), std::nullopt);
  EXPECT_EQ(leading_number(""), std::nullopt);
  EXPECT_EQ(leading_number(",,"), std::nullopt);
  // More digits than a double holds: no number, and no exception.
  EXPECT_EQ(leading_number(std::string(400, '9') + " gifts"), std::nullopt);
  // 301 digits still fit, as a double reaches about 1.8e308.
  EXPECT_EQ(leading_number("1" + std::string(300, '0')), 1e300);
  Parts parts;
  // Both code points lie in the removed tag range, so no empty part may appear.
  push_text_part(parts, "\U000E0041\U000E007F");
  EXPECT_TRUE(parts.empty());
  push_text_part(parts, "a");
  // The tag character goes and the "b" joins the "a" already there, leaving one part rather than
  // two.
  push_text_part(parts, "b\U000E0020");
  EXPECT_EQ(parts, Parts{ChatPart::text_part("ab")});
  EXPECT_EQ(chat_kind_from_stored("tip"), ChatKind::tip);
  // Names are matched with their case, so "Tip" falls back to a message.
  EXPECT_EQ(chat_kind_from_stored("Tip"), ChatKind::message);
  EXPECT_EQ(chat_kind_name(ChatKind::gift), "gift");
}

TEST(ChatRecords, ChatFileMessages) {
  // The input is parsed first and parse throws on broken syntax, so the refusals below all concern
  // the form of valid JSON.
  auto read = [](const char* text) { return chat_message_from_value(nlohmann::json::parse(text)); };
  // Gives only the required keys, out of order and with an unknown one, to show the defaults.
  const auto plain = read(R"({"parts":[{"type":"text","text":"hi"}],"author":"ann","time":3,"x":[]})");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->time, 3.0);
  EXPECT_EQ(plain->author, "ann");
  EXPECT_EQ(plain->kind, ChatKind::message);
  EXPECT_EQ(plain->color, std::nullopt);
  EXPECT_EQ(plain->amount, std::nullopt);
  EXPECT_EQ(plain->sent_at, std::nullopt);
  // Here event_time is null where the message above leaves it out; both must read as none. The
  // integer amount reads as a double.
  const auto gift = read(
      R"({"time":1.5,"author":"bo","color":"#ff0000","parts":[],"kind":"gift","amount":5,"event_time":null})");
  ASSERT_TRUE(gift);
  EXPECT_EQ(gift->kind, ChatKind::gift);
  EXPECT_EQ(gift->amount, 5.0);
  EXPECT_EQ(gift->color, "#ff0000");
  EXPECT_EQ(gift->event_time, std::nullopt);
  struct Case {
    const char* text;
    const char* message;
  };
  // Each entry breaks one rule only, so the expected message does not depend on the order of the
  // checks. A null kind is refused, though a null event_time was accepted above.
  const Case refused[] = {
      {R"({"author":"a","parts":[]})", "missing field `time`"},
      {R"({"time":1,"parts":[]})", "missing field `author`"},
      {R"({"time":1,"author":"a"})", "missing field `parts`"},
      {R"({"time":"1","author":"a","parts":[]})", "invalid type: string \"1\", expected f64"},
      {R"({"time":1,"author":"a","parts":[],"color":5})", "invalid type: integer `5`, expected a string"},
      {R"({"time":1,"author":"a","parts":[],"kind":null})", "invalid type: null, expected enum ChatKind"},
      {R"({"time":1,"author":"a","parts":[],"kind":"cheer"})",
       "unknown variant `cheer`, expected one of `message`, `sub`, `gift`, `tip`"},
      {R"({"time":1,"author":"a","parts":[],"amount":"5"})", "invalid type: string \"5\", expected f64"},
      {R"({"time":1,"author":"a","parts":[{"type":"emote","name":"K"}]})", "missing field `url`"},
      {R"([1])", "invalid type: sequence, expected struct ChatMessage"},
  };
  for (const Case& c : refused) {
    const auto message = read(c.text);
    ASSERT_FALSE(message) << c.text;
    EXPECT_EQ(message.error().text(), c.message);
  }
}

}  // namespace
}  // namespace wq
