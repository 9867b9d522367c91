#pragma once
// Reading and parsing a request head, apart from any serve loop, so that
// every loopback server of the program (the app and media servers, and the
// page's command channel, which goes on to read a body) parses heads alike.
//
// The head is read line by line through an 8,192-byte buffer under one
// budget of 65,536 bytes for the request line and all header lines
// together. A line that is not UTF-8 or a receive error fails the read; the
// end of the stream or a spent budget just ends it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "core/base/error.h"
#include "desktop/http/http_request.h"

namespace wq {

// Where the head reader pulls bytes from: a socket, or memory in tests and
// fuzzing. `read` answers how many bytes it put in `into`; 0 means the peer
// ended the stream.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual Result<size_t> read(std::span<char> into) = 0;
};

// Bytes held in memory, given out at most `chunk` bytes per read.
class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes, size_t chunk = SIZE_MAX) : bytes_(bytes), chunk_(chunk) {}
  Result<size_t> read(std::span<char> into) override;

 private:
  std::string_view bytes_;
  size_t chunk_;
};

class HeadReader {
 public:
  static constexpr size_t kBufferSize = 8192;
  static constexpr size_t kHeadBudget = 65536;

  explicit HeadReader(ByteSource& source, size_t budget = kHeadBudget);
  HeadReader(const HeadReader&) = delete;
  HeadReader& operator=(const HeadReader&) = delete;

  // The bytes up to and including the next LF, within the budget. Shorter
  // when the stream ends or the budget runs out first; empty when nothing
  // was left to read. Fails on a receive error or when the line is not UTF-8.
  Result<std::string> read_line();

  // Bytes already received past what the lines consumed (the start of a
  // body, for a server that reads one).
  std::string_view buffered() const { return {buffer_ + position_, end_ - position_}; }
  size_t budget_left() const { return budget_; }

 private:
  ByteSource& source_;
  size_t budget_;
  char buffer_[kBufferSize];
  size_t position_ = 0;
  size_t end_ = 0;
};

struct RequestLine {
  std::string method;
  std::string target;
};

// Splits a request line on Unicode white space: the method is the first
// piece or empty, the target the second piece or "/"; the rest (the
// protocol version among it) is ignored. `line` must be valid UTF-8.
RequestLine parse_request_line(std::string_view line);

// A header line split at its first ":" into trimmed name and value; nothing
// for a line without ":". `line` must be valid UTF-8.
std::optional<std::pair<std::string, std::string>> parse_header_line(std::string_view line);

// The body length a request announces: the value of its first Content-Length
// header when that is decimal digits after an optional "+" fitting 64 bits,
// else 0.
uint64_t announced_body_length(const HttpRequest& request);

// Reads the request line and the header lines up to the empty line, the end
// of the stream or the end of the budget. A line that begins with a space or
// a tab continues the header before it: its text joins that header's value
// after one space (and is dropped when no header came before it).
Result<HttpRequest> read_request_head(HeadReader& reader);

// The same over bytes in memory with the standard budget.
Result<HttpRequest> parse_request_head(std::string_view bytes);

}  // namespace wq
