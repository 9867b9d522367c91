// Fuzzes the reading of Twitch's comment pages with arbitrary answers: no
// answer crashes or throws, and every comment read is a sound message.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/base/json_text.h"
#include "core/chat_download/twitch_comments.h"
#include "fuzz/chat_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const wq::TwitchCommentReading reading{{"cheer", "pride", "kappa"}, "https://emotes.test"};
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto answer = wq::parse_json(text);
  if (!answer) return 0;
  const auto page = wq::read_twitch_page(*answer, reading);
  if (!page) {
    require(!page.error().text().empty());
    return 0;
  }
  for (const wq::TwitchComment& comment : page->comments) {
    require(std::isfinite(comment.offset));
    check_message(comment.message);
    if (comment.message.kind != wq::ChatKind::message) require(comment.message.amount.has_value());
  }
  return 0;
}
