#pragma once
// Copying a few bytes without a library call: the search copies each word and
// token of every line it reads, mostly a handful of letters, where the call
// costs more than the copy.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace wq {

// Copies `size` bytes from `from` to `out` (not overlapping), writing only
// those bytes. Up to sixteen are moved as two words that may overlap.
inline void copy_short(char* out, const char* from, size_t size) {
  if (size >= 8 && size <= 16) {
    uint64_t head = 0, tail = 0;
    std::memcpy(&head, from, 8);
    std::memcpy(&tail, from + size - 8, 8);
    std::memcpy(out, &head, 8);
    std::memcpy(out + size - 8, &tail, 8);
  } else if (size >= 4 && size < 8) {
    uint32_t head = 0, tail = 0;
    std::memcpy(&head, from, 4);
    std::memcpy(&tail, from + size - 4, 4);
    std::memcpy(out, &head, 4);
    std::memcpy(out + size - 4, &tail, 4);
  } else if (size < 4) {
    for (size_t i = 0; i < size; ++i) out[i] = from[i];
  } else {
    std::memcpy(out, from, size);
  }
}

}  // namespace wq
