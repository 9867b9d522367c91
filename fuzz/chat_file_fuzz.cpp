// Fuzzes the reader of the chat file beside an annotations file and the
// bounded JSON reader's budget under it: nothing crashes, throws or runs out
// of stack; bytes that pass the check read message by message without a
// failure, as many messages as the whole reading gives; and a budget refuses
// only what it alone refuses, never reading anything the reader without one
// wouldn't read the same.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/annotations_import/annotations_disk_file.h"
#include "core/base/json_text.h"
#include "fuzz/fuzz_require.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  if (wq::check_chat_file(bytes, "~/show.chat.json")) {
    std::size_t streamed = 0;
    const auto read =
        wq::read_chat_messages(bytes, "~/show.chat.json", [&](wq::ChatMessage) -> wq::Result<void> {
          ++streamed;
          return {};
        });
    require(read.has_value());
    const auto whole = wq::read_chat_file(bytes, "~/show.chat.json");
    require(whole.has_value() && whole->size() == streamed);
  }

  const auto unbounded = wq::parse_json(bytes);
  const auto bounded = wq::parse_json(bytes, wq::JsonBudget{2048});
  if (bounded) require(unbounded.has_value() && *unbounded == *bounded);
  if (!unbounded) require(!bounded.has_value());
  if (!bounded && !wq::is_over_json_budget(bounded.error())) require(!unbounded.has_value());
  return 0;
}
