#pragma once
// The one form of the Range request header the media server honours: a
// single range of bytes ("bytes=first-last", "bytes=first-" or the suffix
// "bytes=-count"). Several ranges, other units and anything malformed are
// treated as unsatisfiable.

#include <cstdint>
#include <optional>
#include <string_view>

namespace wq {

// Inclusive, counted from 0.
struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;

  bool operator==(const ByteRange&) const = default;
};

// The part of a file of `length` bytes that the header value asks for, the
// last byte clamped to the file's end; none when the value is malformed or
// asks for nothing inside the file (an empty file satisfies no range).
std::optional<ByteRange> parse_range(std::string_view value, std::uint64_t length);

}  // namespace wq
