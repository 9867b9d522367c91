// Fuzzes the reading of YouTube live-chat replay lines with arbitrary
// bytes: nothing crashes or throws, and every message read is sound and
// carries parts.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/base/utf8.h"
#include "core/chat_download/youtube_replay_lines.h"
#include "fuzz/chat_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string line = wq::lossy_utf8(std::string_view(reinterpret_cast<const char*>(data), size));
  for (const wq::ChatMessage& message : wq::youtube_line_messages(line)) {
    require(!message.parts.empty());
    if (message.sent_at) require(std::isfinite(*message.sent_at));
    check_message(message);
  }
  return 0;
}
