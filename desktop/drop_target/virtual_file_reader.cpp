/*
 * Reads a URI through GIO on a detached thread and hands its chunks to the caller's thread over a
 * channel. The caller's thread does the writing and wakes regularly to look at the cancel flag, so
 * a source that blocks can't hold it up. The channel carries an optional size first, then chunks,
 * then either the end or a failure. When the caller leaves early, it cancels the GIO operation and
 * drops its receiver, which makes the thread's next send fail and ends it.
 */
#include "desktop/drop_target/virtual_file_reader.h"

#include <gio/gio.h>

#include <chrono>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <variant>

#include "core/base/channel.h"

namespace wq {
namespace {

constexpr std::size_t chunk_size = 1 << 20;

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GOwned = std::unique_ptr<T, GObjectUnref>;

// Takes over the error and frees it after copying its text. The caller's own pointer isn't reset,
// so it must not be used again.
std::string take_message(GError* error) {
  std::string message = error ? error->message : "unknown error";
  g_clear_error(&error);
  return message;
}

constexpr auto kCancelPoll = std::chrono::milliseconds(100);

// What the source's thread hands over: a chunk, the size, the end, or why
// the source gave no more.
struct SourceSize {
  uint64_t bytes = 0;
};
struct SourceEnd {};
using SourcePiece = std::variant<std::string, SourceSize, SourceEnd, ReadNotGiven>;

// The source's thread: opens the file and reads it chunk by chunk until its
// end, a failure, GIO's cancel, or the reader no longer waiting.
void read_source(const std::string& uri, GOwned<GCancellable> cancellable, Sender<SourcePiece> pieces) {
  // This does no I/O; a URI that can't be read shows up as an error from g_file_read.
  GOwned<GFile> file(g_file_new_for_uri(uri.c_str()));
  GError* error = nullptr;
  GOwned<GFileInputStream> stream(g_file_read(file.get(), cancellable.get(), &error));
  if (!stream) {
    pieces.send(ReadNotGiven{take_message(error)});
    return;
  }
  // The size is optional: a failed query is ignored, and so is a size of 0, as the read itself
  // finds the end.
  GOwned<GFileInfo> info(g_file_input_stream_query_info(stream.get(), G_FILE_ATTRIBUTE_STANDARD_SIZE,
                                                        cancellable.get(), nullptr));
  if (info && g_file_info_has_attribute(info.get(), G_FILE_ATTRIBUTE_STANDARD_SIZE))
    if (const goffset bytes = g_file_info_get_size(info.get()); bytes > 0)
      if (!pieces.send(SourceSize{static_cast<uint64_t>(bytes)})) return;
  for (;;) {
    // A fresh string each round, since the last one was moved into the channel.
    std::string chunk(chunk_size, '\0');
    const gssize got = g_input_stream_read(G_INPUT_STREAM(stream.get()), chunk.data(), chunk.size(),
                                           cancellable.get(), &error);
    if (got < 0) {
      pieces.send(ReadNotGiven{"its stream couldn't be read: " + take_message(error)});
      return;
    }
    if (got == 0) {
      pieces.send(SourceEnd{});
      return;
    }
    // A read may give less than was asked: 3 bytes from a pipe become a chunk of 3, not 1 MiB of
    // padding.
    chunk.resize(static_cast<std::size_t>(got));
    if (!pieces.send(std::move(chunk))) return;
  }
}

}  // namespace

std::string read_error_text(const ReadError& error) {
  if (std::holds_alternative<ReadCanceled>(error)) return "canceled";
  if (const auto* not_given = std::get_if<ReadNotGiven>(&error))
    return "the app it came from didn't give it: " + not_given->why;
  return "it couldn't be written: " + std::get<ReadNotWritten>(error).error.text();
}

std::expected<uint64_t, ReadError> read_virtual_file(const std::string& uri, const WriteChunk& write,
                                                     const std::atomic<bool>& cancel, const LearnSize& size) {
  // A cancel set beforehand ends it without starting a thread or opening the source.
  if (cancel.load()) return std::unexpected(ReadCanceled{});
  GOwned<GCancellable> cancellable(g_cancellable_new());
  // Two chunks on their way at most: a fast source waits for the writer.
  auto [sender, receiver] = make_channel<SourcePiece>(2);
  try {
    // The thread may outlive this call, so it gets its own copy of the URI and its own reference
    // to the cancellable, and nothing that points into this stack frame.
    std::thread(read_source, uri, GOwned<GCancellable>(G_CANCELLABLE(g_object_ref(cancellable.get()))),
                std::move(sender))
        .detach();
  } catch (const std::system_error& error) {
    return std::unexpected(ReadNotGiven{std::string("its reader couldn't start: ") + error.what()});
  }
  // For the exits where the thread may still be reading. The thread's own refusal and its end need
  // no cancel, because it has already stopped.
  const auto give_up = [&](ReadError why) {
    g_cancellable_cancel(cancellable.get());
    return std::unexpected(std::move(why));
  };

  uint64_t total = 0;
  for (;;) {
    std::optional<SourcePiece> piece;
    const ReceiveStatus got = receiver.receive_for(piece, kCancelPoll);
    // Looked at before the piece, so a chunk that came in together with the cancel is not written.
    if (cancel.load()) return give_up(ReadCanceled{});
    if (got == ReceiveStatus::timeout) continue;
    if (got == ReceiveStatus::disconnected) return give_up(ReadNotGiven{"its reader ended early"});
    if (auto* bytes = std::get_if<std::string>(&*piece)) {
      if (auto written = write(*bytes); !written) return give_up(ReadNotWritten{std::move(written.error())});
      // Counted only after write took the chunk, so the total is what was really handed over.
      total += bytes->size();
    } else if (auto* known = std::get_if<SourceSize>(&*piece)) {
      if (size) size(known->bytes);
    } else if (auto* refused = std::get_if<ReadNotGiven>(&*piece)) {
      return std::unexpected(std::move(*refused));
    } else {
      // Only SourceEnd is left here.
      return total;
    }
  }
}

}  // namespace wq
