// Fuzzes the annotations filter's reader: nothing crashes or allocates what
// the header asks for, an accepted filter's bits match its header, and a
// lookup never reads outside them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/annotations_import/annotations_filter.h"
#include "fuzz/fuzz_require.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto filter = wq::read_filter_header(bytes);
  if (!filter) return 0;
  require(size >= wq::kFilterHeaderSize && filter->bit_count > 0 && filter->bit_count % 8 == 0);
  require(filter->bits.size() == size - wq::kFilterHeaderSize &&
          filter->bits.size() * 8 == filter->bit_count);
  require(filter->hash_count >= 1 && filter->hash_count <= wq::kMostFilterHashes);
  for (const std::string key : {"twitch:1", "kick:2:etag", "youtube:dQw4w9WgXcQ"})
    (void)wq::filter_may_contain(*filter, key);
  (void)wq::filter_may_contain(*filter, bytes.substr(0, 64));
  return 0;
}
