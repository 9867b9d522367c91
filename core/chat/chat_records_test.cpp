#include "core/chat/chat_records.h"

#include <gtest/gtest.h>

namespace wq {
namespace {

using Parts = std::vector<ChatPart>;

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
    ASSERT_FALSE(parts) << c.text;
    EXPECT_EQ(parts.error().text(), c.message);
  }
  EXPECT_FALSE(chat_parts_from_json("{}"));
  EXPECT_FALSE(chat_parts_from_json("[] []"));
}

TEST(ChatRecords, SmallReaders) {
  EXPECT_TRUE(is_hex_color("#a1B2c3"));
  for (const char* bad : {"#a1b2c", "#a1b2c3 ", "a1b2c3d", "#gggggg"}) EXPECT_FALSE(is_hex_color(bad)) << bad;
  EXPECT_EQ(leading_number("1,500 bits"), 1500.0);
  EXPECT_EQ(leading_number("12.5"), 12.0);
  EXPECT_EQ(leading_number("$5"), std::nullopt);
  EXPECT_EQ(leading_number(""), std::nullopt);
  EXPECT_EQ(leading_number(",,"), std::nullopt);
  Parts parts;
  push_text_part(parts, "\U000E0041\U000E007F");
  EXPECT_TRUE(parts.empty());
  push_text_part(parts, "a");
  push_text_part(parts, "b\U000E0020");
  EXPECT_EQ(parts, Parts{ChatPart::text_part("ab")});
  EXPECT_EQ(chat_kind_from_stored("tip"), ChatKind::tip);
  EXPECT_EQ(chat_kind_from_stored("Tip"), ChatKind::message);
  EXPECT_EQ(chat_kind_name(ChatKind::gift), "gift");
}

}  // namespace
}  // namespace wq
