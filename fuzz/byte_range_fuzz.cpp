// Fuzzes the Range header parser with arbitrary header values and file
// lengths, and checks that every answer lies inside the file and reads back
// the same when written in its explicit form.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "desktop/http/byte_range.h"
#include "fuzz/fuzz_require.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace wq;
  if (size < 8) return 0;
  // The first eight bytes are the file's length; small lengths are made
  // common so that clamping at the end of the file is exercised.
  uint64_t length = 0;
  std::memcpy(&length, data, sizeof length);
  if (length & 1) length = (length >> 1) % 2048;
  std::string_view value(reinterpret_cast<const char*>(data + 8), size - 8);

  auto range = parse_range(value, length);
  if (!range) return 0;
  require(length > 0);
  require(range->first <= range->last && range->last < length);
  require(value.starts_with("bytes=") && value.find(',') == std::string_view::npos);
  auto again =
      parse_range("bytes=" + std::to_string(range->first) + "-" + std::to_string(range->last), length);
  require(again && *again == *range);
  return 0;
}
