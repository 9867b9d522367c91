#pragma once
// What every chat reader's message must hold, whatever its input: a finite
// time and amount, a colour only when it is one, text parts never two in a
// row, and parts whose stored JSON reads back the same.

#include <cmath>

#include "core/chat/chat_records.h"
#include "fuzz/fuzz_require.h"

inline void check_message(const wq::ChatMessage& message) {
  require(std::isfinite(message.time));
  if (message.amount) require(std::isfinite(*message.amount));
  if (message.event_time) require(std::isfinite(*message.event_time));
  if (message.color) require(wq::is_hex_color(*message.color));
  for (size_t i = 1; i < message.parts.size(); ++i)
    require(message.parts[i].type == wq::ChatPart::Type::emote ||
            message.parts[i - 1].type == wq::ChatPart::Type::emote);
  for (const wq::ChatPart& part : message.parts)
    if (part.type == wq::ChatPart::Type::text) require(!part.text.empty());
  const auto read_back = wq::chat_parts_from_json(wq::chat_parts_to_json(message.parts));
  require(read_back && *read_back == message.parts);
  (void)wq::chat_text_from_parts(message.parts);
}
