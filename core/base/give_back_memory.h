#pragma once
// Handing memory the program let go back to the system. The allocator keeps
// the pages it freed for its next use, in every thread's arena: one call or
// answer of many megabytes kept the program hundreds of megabytes larger for
// the rest of its run, though nothing used them any more.

#include <cstddef>

namespace wq {

// A transfer (a call's frame or body, an answer) at least this large gives
// the memory it took back once it is done; smaller ones leave the allocator
// its pages, which it reuses at once.
inline constexpr std::size_t kLargeTransferBytes = 8u << 20;

// Sets the allocator, once at the program's start, to hand the free end of
// any arena back to the system once more than 16 MiB of it are free, and to
// serve blocks of up to 32 MiB from its arenas, as it otherwise comes to once
// it has seen one that large. Left to itself it raised the first of these
// with the second, to 64 MiB, and the free end of a thread's arena is never
// trimmed otherwise: two such ends of 32 MiB stayed after a call's list of
// millions of ids was read and dropped.
void hand_back_free_arena_ends();

// Returns every free page of every arena to the system (malloc_trim); takes
// a few milliseconds with a heap of hundreds of megabytes.
void give_back_memory();

// The same when `bytes` is at least kLargeTransferBytes.
void give_back_memory_after(std::size_t bytes);

}  // namespace wq
