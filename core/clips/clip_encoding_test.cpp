/*
 * Checks which stored texts yield a render encoding and how status names are read back. A table of
 * texts goes through the lenient column reader, and one text goes through the strict parser to see
 * its message.
 */
#include "core/clips/clip_encoding.h"

#include <gtest/gtest.h>

namespace wq {
namespace {

TEST(ClipEncoding, ReadsStoredForms) {
  const ClipEncoding h265_high{ClipCodec::h265, ClipQuality::high};
  EXPECT_EQ(clip_encoding_json(h265_high), R"({"codec":"h265","quality":"high"})");
  struct Case {
    const char* text;
    std::optional<ClipEncoding> encoding;
  };
  // The first three rows are accepted; the rest give none for a capitalised name, a missing key, a
  // repeated key, a short array and text that isn't JSON.
  const Case cases[] = {
      {R"({"codec":"h265","quality":"high"})", h265_high},
      {R"({"quality":"high","codec":"h265","x":1})", h265_high},
      {R"(["dnxhr","proxy"])", ClipEncoding{ClipCodec::dnxhr, ClipQuality::proxy}},
      {R"({"codec":"H264","quality":"high"})", std::nullopt},
      {R"({"codec":"h264"})", std::nullopt},
      {R"({"codec":"h264","quality":"high","codec":"h265"})", std::nullopt},
      {R"(["h264"])", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(read_render_encoding(c.text), c.encoding) << c.text;
  EXPECT_EQ(read_render_encoding(std::nullopt), std::nullopt);
  EXPECT_EQ(parse_clip_encoding(R"({"codec":"h264"})").error().text(), "missing field `quality`");
}

TEST(ClipEncoding, RenderStatusNames) {
  EXPECT_EQ(parse_render_status("cutting"), RenderStatus::cutting);
  EXPECT_EQ(parse_render_status("Ready"), RenderStatus::error);
  EXPECT_EQ(parse_render_status("error"), RenderStatus::error);
  EXPECT_EQ(render_status_name(RenderStatus::waiting), "waiting");
}

}  // namespace
}  // namespace wq
