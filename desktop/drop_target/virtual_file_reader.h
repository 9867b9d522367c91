#pragma once
// Reading the contents of virtual files (URIs that GIO reads: a phone, a
// network share) into their receivers, 1 MiB at a time. It blocks on the
// source: run it on a thread of its own, never on the main thread.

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

// Reads the file at `uri` through GIO, handing each chunk to `write`;
// `cancel` is checked before the file and before each chunk. Gives the
// number of bytes read.
std::expected<uint64_t, ReadError> read_virtual_file(const std::string& uri, const WriteChunk& write,
                                                     const std::atomic<bool>& cancel);

}  // namespace wq
