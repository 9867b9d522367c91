#include "core/base/give_back_memory.h"

#include <malloc.h>

namespace wq {

void hand_back_free_arena_ends() {
  // Setting either ends the allocator's own moving of both.
  ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 16 << 20);
}

void give_back_memory() {
  ::malloc_trim(0);
}

void give_back_memory_after(std::size_t bytes) {
  if (bytes >= kLargeTransferBytes) give_back_memory();
}

}  // namespace wq
