#pragma once
// The answer a route builds for the loopback HTTP engine. The engine adds
// Content-Length and "Connection: close" itself; a route never sets them.

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/error.h"

namespace wq {

// The source of an answer's body bytes: memory for assets and empty answers,
// an open file positioned at the range start for media. `read` answers how
// many bytes it put in `into`; 0 ends the body.
class BodyReader {
 public:
  virtual ~BodyReader() = default;
  virtual Result<size_t> read(std::span<char> into) = 0;
  // An open file whose bytes, from `*file_offset()` on (from its current
  // position when that is null), are the body: the engine then hands them
  // to the socket inside the kernel, which moves the offset on, instead of
  // copying them through `read`. -1 (the default) when there is none.
  virtual int file_descriptor() const { return -1; }
  virtual off_t* file_offset() { return nullptr; }
};

// A body held in memory, owned by the reader.
class MemoryBody : public BodyReader {
 public:
  explicit MemoryBody(std::string bytes = {}) : bytes_(std::move(bytes)) {}
  Result<size_t> read(std::span<char> into) override;

 private:
  std::string bytes_;
  size_t position_ = 0;
};

struct HttpResponse {
  // Written in this order, before the engine's own two headers.
  std::vector<std::pair<std::string, std::string>> headers;
  std::unique_ptr<BodyReader> body;
  // The value of Content-Length and the number of body bytes sent.
  uint64_t length = 0;
  uint16_t status = 200;

  // Status only: no headers, an empty body.
  static HttpResponse empty(uint16_t status);
  // A body held in memory, its length the byte count.
  static HttpResponse with_bytes(uint16_t status, std::vector<std::pair<std::string, std::string>> headers,
                                 std::string bytes);
};

// The standard reason phrase of the code; empty for an unregistered one.
std::string_view reason_phrase(uint16_t status);

}  // namespace wq
