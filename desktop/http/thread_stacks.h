#pragma once
// Threads kept from one connection to the next, and stacks kept from one
// thread to the next, for servers that give every connection a thread.
//
// Starting and ending a thread costs the system more than a range of a file
// costs to send (the thread's kernel stack, its scheduling, its exit): a
// thread whose connection ended waits a while for the next one instead.
// Threads beyond those waiting start on kept stacks:
//
// The C library hands every page of a finished thread's stack back to the
// system (its stack cache keeps only the address range), which flushes the
// address translations of every processor the process runs on, and the next
// thread faults the pages in again: at a thousand connections a second that
// is a good part of what a connection costs. Here a finished thread's stack
// keeps its pages and goes to a later thread once the finished one is
// joined, that is, once the system no longer runs it.
//
// One cache for the whole process, never destroyed, behind its own lock: a
// connection thread may outlive the server that started it, and no thread
// can free the stack it runs on.

#include <cstddef>

namespace wq {

// Connection threads need little stack (buffers live on the heap or are
// 8 KiB); a small stack keeps their start and end cheap.
inline constexpr std::size_t kThreadStackBytes = 256 * 1024;

// Starts `body(argument)` on a thread of its own, as `pthread_create` does,
// with a kept stack of `kThreadStackBytes` above a guard page. False when no
// thread could be started; `body` then never runs.
bool start_thread_on_kept_stack(void* (*body)(void*), void* argument);

// Runs `body(argument)` on a thread of its own: one that ran an earlier body
// and waits for the next, or else a new one as above. A thread that waits
// for long, or finds enough others waiting, ends. False when no thread
// could be had; `body` then never runs.
bool run_on_kept_thread(void (*body)(void*), void* argument);

}  // namespace wq
