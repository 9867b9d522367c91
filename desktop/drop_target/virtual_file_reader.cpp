#include "desktop/drop_target/virtual_file_reader.h"

#include <gio/gio.h>

#include <memory>
#include <vector>

namespace wq {
namespace {

constexpr std::size_t chunk_size = 1 << 20;

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GOwned = std::unique_ptr<T, GObjectUnref>;

std::string take_message(GError* error) {
  std::string message = error ? error->message : "unknown error";
  g_clear_error(&error);
  return message;
}

}  // namespace

std::string read_error_text(const ReadError& error) {
  if (std::holds_alternative<ReadCanceled>(error)) return "canceled";
  if (const auto* not_given = std::get_if<ReadNotGiven>(&error))
    return "the app it came from didn't give it: " + not_given->why;
  return "it couldn't be written: " + std::get<ReadNotWritten>(error).error.text();
}

std::expected<uint64_t, ReadError> read_virtual_file(const std::string& uri, const WriteChunk& write,
                                                     const std::atomic<bool>& cancel) {
  if (cancel.load()) return std::unexpected(ReadCanceled{});
  GOwned<GFile> file(g_file_new_for_uri(uri.c_str()));
  GError* error = nullptr;
  GOwned<GFileInputStream> stream(g_file_read(file.get(), nullptr, &error));
  if (!stream) return std::unexpected(ReadNotGiven{take_message(error)});

  std::vector<char> buffer(chunk_size);
  uint64_t total = 0;
  for (;;) {
    gssize got =
        g_input_stream_read(G_INPUT_STREAM(stream.get()), buffer.data(), buffer.size(), nullptr, &error);
    if (got < 0) return std::unexpected(ReadNotGiven{"its stream couldn't be read: " + take_message(error)});
    if (got == 0) return total;
    if (cancel.load()) return std::unexpected(ReadCanceled{});
    if (auto written = write(std::string_view(buffer.data(), static_cast<std::size_t>(got))); !written)
      return std::unexpected(ReadNotWritten{std::move(written.error())});
    total += static_cast<uint64_t>(got);
  }
}

}  // namespace wq
