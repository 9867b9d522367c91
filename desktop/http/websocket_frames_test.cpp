/*
 * Holds the reader and the frame writers to bytes spelled out by hand, so that they are checked
 * against the wire format and not merely against each other. Client bytes come from a small
 * builder that can also break the rules on purpose; a reader is fed with them and drained until it
 * yields nothing. Server frames are compared with literal bytes, since the reader takes masked
 * frames only and could not read them back.
 */
#include "desktop/http/websocket_frames.h"

#include <gtest/gtest.h>

#include <vector>

namespace wq {
namespace {

// A frame as a client sends it: masked, with the given first byte and length
// encoding (`wide` forces the 16-bit length form).
std::string client_frame(uint8_t first, std::string_view payload, bool masked = true, bool wide = false) {
  // The first byte goes in unchecked, which lets a case set FIN, reserved bits and opcode freely:
  // 0x81 is a whole text message, 0x01 a text message with more to come.
  std::string frame(1, static_cast<char>(first));
  uint8_t mask_bit = masked ? 0x80 : 0;
  if (payload.size() < 126 && !wide) {
    frame += static_cast<char>(mask_bit | payload.size());
  } else {
    // A length field of 126 announces two more length bytes, high byte first: 300 goes out as 0x01
    // 0x2c. The 64-bit form is not built, so a payload must stay below 65536 bytes.
    frame += static_cast<char>(mask_bit | 126);
    frame += static_cast<char>(payload.size() >> 8);
    frame += static_cast<char>(payload.size() & 0xff);
  }
  const char mask[4] = {0x12, 0x34, 0x56, 0x78};
  if (masked) frame.append(mask, 4);
  for (size_t i = 0; i < payload.size(); ++i)
    frame += masked ? static_cast<char>(payload[i] ^ mask[i % 4]) : payload[i];
  return frame;
}

// Stops at the first empty answer, which can mean either that more bytes are needed or that the
// reader failed; `failure()` tells the two apart.
std::vector<WsMessage> read_all(WsReader& reader) {
  std::vector<WsMessage> messages;
  while (auto message = reader.next()) messages.push_back(*message);
  return messages;
}

TEST(WebSocketFrames, TheAcceptValueIsTheHandshakes) {
  EXPECT_EQ(websocket_accept_value("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

TEST(WebSocketFrames, FragmentsJoinAroundControlFramesWhateverTheChunking) {
  std::string long_text(300, 'x');
  // The ping (0x89) lies between the opening fragment "he" (0x01) and the continuations "ll"
  // (0x00) and "o" (0x80, with FIN). The close payload is 0x03e8, code 1000, and its literal is
  // split because "\xe8" would otherwise take the "b" of "bye" as another hex digit.
  std::string bytes = client_frame(0x01, "he") + client_frame(0x89, "p") + client_frame(0x00, "ll") +
                      client_frame(0x80, "o") + client_frame(0x82, long_text) +
                      client_frame(0x88, std::string("\x03\xe8"
                                                     "bye",
                                                     5));
  // All at once, byte by byte, and in sevens, so that heads, masks and payloads are cut at many
  // different places.
  for (size_t chunk : {bytes.size(), size_t{1}, size_t{7}}) {
    WsReader reader(1 << 20);
    std::vector<WsMessage> messages;
    for (size_t at = 0; at < bytes.size(); at += chunk) {
      reader.feed(std::string_view(bytes).substr(at, chunk));
      for (auto& message : read_all(reader)) messages.push_back(message);
    }
    // Six frames make four messages. The ping comes out first because the text is whole only with
    // its last fragment, "o".
    ASSERT_EQ(messages.size(), 4u) << chunk;
    EXPECT_EQ(messages[0].opcode, WsOpcode::ping);
    EXPECT_EQ(messages[1].opcode, WsOpcode::text);
    EXPECT_EQ(messages[1].payload, "hello");
    EXPECT_EQ(messages[2].opcode, WsOpcode::binary);
    EXPECT_EQ(messages[2].payload, long_text);
    EXPECT_EQ(messages[3].opcode, WsOpcode::close);
    EXPECT_FALSE(reader.failure());
  }
}

TEST(WebSocketFrames, ProtocolFaultsFailWithTheirCloseCode) {
  // Some cases hang on their numbers: 0xc1 is 0x81 with a reserved bit, 0x03ed is close code 1005,
  // and two pieces of 600 bytes each fit the limit of 1000 but together make 1200. Text that is
  // not UTF-8 ends in 1007, yet a close reason that is not UTF-8 counts as a bad close payload and
  // ends in 1002.
  struct Case {
    const char* what;
    std::string bytes;
    uint16_t code;
  } cases[] = {
      {"unmasked", client_frame(0x81, "a", false), kWsProtocolError},
      {"reserved bit", client_frame(0xc1, "a"), kWsProtocolError},
      {"reserved opcode", client_frame(0x83, "a"), kWsProtocolError},
      {"fragmented ping", client_frame(0x09, "a"), kWsProtocolError},
      {"long ping", client_frame(0x89, std::string(126, 'a')), kWsProtocolError},
      {"lone continuation", client_frame(0x80, "a"), kWsProtocolError},
      {"message inside a message", client_frame(0x01, "a") + client_frame(0x81, "b"), kWsProtocolError},
      {"wide length for a short payload", client_frame(0x81, "a", true, true), kWsProtocolError},
      {"text not UTF-8", client_frame(0x81, "\xff"), kWsInvalidData},
      {"text cut inside a character", client_frame(0x01, "\xc3") + client_frame(0x80, "a"), kWsInvalidData},
      {"over the limit", client_frame(0x82, std::string(2000, 'a')), kWsTooBig},
      {"over the limit in pieces",
       client_frame(0x02, std::string(600, 'a')) + client_frame(0x80, std::string(600, 'a')), kWsTooBig},
      {"close with one byte", client_frame(0x88, "\x03"), kWsProtocolError},
      {"close with a reserved code", client_frame(0x88, std::string("\x03\xed", 2)), kWsProtocolError},
      {"close reason not UTF-8", client_frame(0x88, std::string("\x03\xe8\xff", 3)), kWsProtocolError},
  };
  for (const auto& c : cases) {
    WsReader reader(1000);
    reader.feed(c.bytes);
    (void)read_all(reader);
    EXPECT_EQ(reader.failure(), c.code) << c.what;
    // Failed for good: later good frames are not read.
    reader.feed(client_frame(0x81, "ok"));
    EXPECT_FALSE(reader.next()) << c.what;
  }
}

// Lengths up to 125 sit in the second byte; 126 needs the marker 0x7e and two bytes, 65536 the
// marker 0x7f and eight. The expected strings are given their sizes because a literal would
// otherwise end at its first zero byte.
TEST(WebSocketFrames, ServerFramesUseTheShortestLength) {
  EXPECT_EQ(websocket_frame(WsOpcode::text, "hi"), std::string("\x81\x02hi", 4));
  EXPECT_EQ(websocket_frame(WsOpcode::binary, std::string(126, 'a')).substr(0, 4),
            std::string("\x82\x7e\x00\x7e", 4));
  EXPECT_EQ(websocket_frame(WsOpcode::binary, std::string(65536, 'a')).substr(0, 10),
            std::string("\x82\x7f\x00\x00\x00\x00\x00\x01\x00\x00", 10));
  EXPECT_EQ(websocket_close_frame(1002), std::string("\x88\x02\x03\xea", 4));
}

}  // namespace
}  // namespace wq
