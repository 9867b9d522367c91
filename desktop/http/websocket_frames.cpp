/*
 * Turns a client's byte stream into WebSocket messages and builds the server's handshake value and
 * frames. The reader takes whole frames off the front of its buffer, unmasks them and joins
 * fragments until a final one completes the message; control frames are given out on their own.
 * The first breach of the protocol records a close code and stops the reader for good. Outgoing
 * frames are unmasked and never fragmented.
 */
#include "desktop/http/websocket_frames.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include "core/base/utf8.h"

namespace wq {

std::string websocket_accept_value(std::string_view key) {
  std::string text(key);
  text += "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  // Base64 makes 4 characters of every 3 bytes or part of them: the 20-byte digest gives 28, and
  // one more holds the closing NUL that `EVP_EncodeBlock` writes.
  unsigned char encoded[4 * ((SHA_DIGEST_LENGTH + 2) / 3) + 1];
  int length = EVP_EncodeBlock(encoded, digest, SHA_DIGEST_LENGTH);
  return std::string(reinterpret_cast<char*>(encoded), static_cast<size_t>(length));
}

namespace {

// What the reader keeps of the room it grew to read a large frame.
constexpr size_t kKeptBufferBytes = 1u << 20;

bool is_control(uint8_t opcode) {
  return opcode >= 8;
}

// 0 to 2 are continuation, text and binary, 8 to 10 close, ping and pong; the protocol reserves
// the others.
bool known_opcode(uint8_t opcode) {
  return opcode <= 2 || (opcode >= 8 && opcode <= 10);
}

// 1005 and 1006 stand for a missing code and a lost connection, which an endpoint reports locally
// and must not send.
bool valid_close_code(uint16_t code) {
  if (code >= 3000 && code <= 4999) return true;
  return code >= 1000 && code <= 1014 && code != 1004 && code != 1005 && code != 1006;
}

}  // namespace

bool valid_close_payload(std::string_view payload) {
  if (payload.empty()) return true;
  // A single byte can't hold the two-byte code.
  if (payload.size() < 2) return false;
  uint16_t code =
      static_cast<uint16_t>((static_cast<uint8_t>(payload[0]) << 8) | static_cast<uint8_t>(payload[1]));
  return valid_close_code(code) && is_valid_utf8(payload.substr(2));
}

// Once `failure_` is set, the loop in `next` no longer runs, so whatever was buffered or half
// joined can go.
std::optional<WsMessage> WsReader::fail_with(uint16_t code) {
  failure_ = code;
  buffer_.clear();
  message_.clear();
  return std::nullopt;
}

std::optional<WsMessage> WsReader::next() {
  while (!failure_) {
    if (buffer_.size() < 2) return std::nullopt;
    auto byte = [this](size_t i) { return static_cast<uint8_t>(buffer_[i]); };
    bool fin = (byte(0) & 0x80) != 0;
    uint8_t opcode = byte(0) & 0x0f;
    if ((byte(0) & 0x70) != 0 || !known_opcode(opcode)) return fail_with(kWsProtocolError);
    if ((byte(1) & 0x80) == 0) return fail_with(kWsProtocolError);  // clients always mask
    uint64_t length = byte(1) & 0x7f;
    size_t at = 2;
    if (length == 126) {
      if (buffer_.size() < 4) return std::nullopt;
      length = (uint64_t{byte(2)} << 8) | byte(3);
      // A length must use its shortest form: 5 written as 126, 0, 5 is refused.
      if (length < 126) return fail_with(kWsProtocolError);
      at = 4;
    } else if (length == 127) {
      if (buffer_.size() < 10) return std::nullopt;
      length = 0;
      for (size_t i = 2; i < 10; ++i) length = (length << 8) | byte(i);
      if (length < 65536 || (length >> 63) != 0) return fail_with(kWsProtocolError);
      at = 10;
    }
    if (is_control(opcode) && (!fin || length > 125)) return fail_with(kWsProtocolError);
    // Judged from the head alone, before the payload is awaited. The limit covers the joined
    // message: with a limit of 100 and 80 bytes gathered, a fragment of 21 fails.
    if (!is_control(opcode) && length > max_message_ - std::min(max_message_, message_.size()))
      return fail_with(kWsTooBig);
    // Nothing has been consumed yet, so the next call reads the same head again with more bytes
    // behind it.
    if (buffer_.size() < at + 4 + length) return std::nullopt;
    const char* mask = buffer_.data() + at;
    std::string payload = buffer_.substr(at + 4, static_cast<size_t>(length));
    // Must come before the erase, since `mask` points into `buffer_`.
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(payload[i] ^ mask[i % 4]);
    buffer_.erase(0, at + 4 + static_cast<size_t>(length));
    // The room a large frame took is not kept for the socket's whole life.
    if (buffer_.capacity() > kKeptBufferBytes && buffer_.size() <= kKeptBufferBytes) buffer_.shrink_to_fit();

    if (is_control(opcode)) {
      if (opcode == static_cast<uint8_t>(WsOpcode::close) && !valid_close_payload(payload))
        return fail_with(kWsProtocolError);
      // Returned without touching `message_`, so a ping between two fragments doesn't disturb the
      // message being joined.
      return WsMessage{static_cast<WsOpcode>(opcode), std::move(payload)};
    }
    if (opcode == static_cast<uint8_t>(WsOpcode::continuation)) {
      if (!message_opcode_) return fail_with(kWsProtocolError);
    } else {
      // A new text or binary frame may not start while an earlier message still lacks its final
      // fragment.
      if (message_opcode_) return fail_with(kWsProtocolError);
      message_opcode_ = static_cast<WsOpcode>(opcode);
    }
    message_ += payload;
    if (!fin) continue;
    WsMessage message{*message_opcode_, std::move(message_)};
    message_.clear();
    message_opcode_.reset();
    // Checked on the joined text, because a fragment may end in the middle of a character.
    if (message.opcode == WsOpcode::text && !is_valid_utf8(message.payload)) return fail_with(kWsInvalidData);
    return message;
  }
  return std::nullopt;
}

// The head stands alone so that a payload can be sent after it without being copied. The mask bit
// stays clear, as a server's frames require: 300 bytes of text give 0x81 0x7e 0x01 0x2c.
std::string websocket_frame_head(WsOpcode opcode, uint64_t length) {
  std::string frame;
  frame += static_cast<char>(0x80 | static_cast<uint8_t>(opcode));
  if (length < 126) {
    frame += static_cast<char>(length);
  } else if (length < 65536) {
    frame += static_cast<char>(126);
    frame += static_cast<char>(length >> 8);
    frame += static_cast<char>(length & 0xff);
  } else {
    frame += static_cast<char>(127);
    for (int shift = 56; shift >= 0; shift -= 8) frame += static_cast<char>((length >> shift) & 0xff);
  }
  return frame;
}

std::string websocket_frame(WsOpcode opcode, std::string_view payload) {
  std::string frame = websocket_frame_head(opcode, payload.size());
  frame.reserve(frame.size() + payload.size());
  frame += payload;
  return frame;
}

std::string websocket_close_frame(uint16_t code) {
  // The code goes high byte first, without a reason text: 1000 makes the frame 0x88 0x02 0x03
  // 0xe8.
  char bytes[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xff)};
  return websocket_frame(WsOpcode::close, std::string_view(bytes, 2));
}

}  // namespace wq
