#pragma once
// Reading the contents of virtual files (URIs that GIO reads: a phone, a
// network share) into their receivers, 1 MiB at a time. It blocks until the
// file is read or the read is canceled: run it on a thread of its own, never
// on the main thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "core/base/error.h"

namespace wq {

// Why one file's contents did not arrive.
struct ReadCanceled {};
struct ReadNotGiven {
  std::string why;
};
struct ReadNotWritten {
  Error error;
};
using ReadError = std::variant<ReadCanceled, ReadNotGiven, ReadNotWritten>;

// The reason as one line: "canceled", "the app it came from didn't give it:
// …", "it couldn't be written: …".
std::string read_error_text(const ReadError& error);

using WriteChunk = std::function<Result<void>(std::string_view bytes)>;

// The file's size in bytes, once GIO knows it.
using LearnSize = std::function<void(uint64_t bytes)>;

// Reads the file at `uri` through GIO, handing each chunk to `write`, and
// its size to `size` when the source tells it. Gives the number of bytes
// read.
//
// The source is read on a thread of its own while the caller's waits,
// looking at `cancel` at least every 100 ms: once it is set, GIO's own
// cancel goes to the source and the read ends canceled at once, also when a
// stalled source doesn't listen (its thread then ends when that source
// answers, and nothing it reads goes anywhere).
std::expected<uint64_t, ReadError> read_virtual_file(const std::string& uri, const WriteChunk& write,
                                                     const std::atomic<bool>& cancel,
                                                     const LearnSize& size = {});

}  // namespace wq
