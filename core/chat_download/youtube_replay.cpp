/*
 * Follows a growing file of JSON lines and stores its chat in batches. read_youtube_chat_file
 * continues from where the descriptor stands, gathers bytes until a line feed and hands each line
 * to youtube_chat_item, which queues the messages. The reader and context carry this state between
 * calls, so one replay needs the same pair throughout, and the caller saves what is still pending
 * at the end.
 */
#include "core/chat_download/youtube_replay.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>

#include "core/base/utf8.h"
#include "core/store/row_reader.h"

namespace wq {

namespace {

using Clock = std::chrono::steady_clock;

Result<void> save_pending(YoutubeReplayContext& context) {
  WQ_CHECK(save_chat_slice(context.store, context.pending, {}));
  // Reached only after a successful save, so a failure keeps the messages queued.
  context.pending.clear();
  context.last_save = Clock::now();
  return {};
}

}  // namespace

Result<void> youtube_chat_item(YoutubeReplayContext& context, std::string_view line) {
  // Old chat is deleted only once a first line has arrived, even if that line holds no message.
  if (!context.started) {
    context.started = true;
    WQ_CHECK(delete_vod_chat(context.store));
  }
  std::vector<ChatMessage> messages = youtube_line_messages(line);
  if (messages.empty()) return {};
  std::move(messages.begin(), messages.end(), std::back_inserter(context.pending));
  if (context.duration && context.progress)
    context.progress(std::clamp(context.pending.back().time / *context.duration, 0.0, 0.999));
  if (context.pending.size() >= 500 || Clock::now() - context.last_save >= std::chrono::seconds(1))
    return save_pending(context);
  return {};
}

Result<void> read_youtube_chat_file(YoutubeReplayReader& reader, YoutubeReplayContext& context, bool final) {
  if (!reader.opened()) {
    for (const auto& path : reader.candidates) {
      reader.file.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
      if (reader.opened()) break;
    }
    // The file may not exist yet; the next call tries again.
    if (!reader.opened()) return {};
  }
  char buffer[65536];
  while (true) {
    const ssize_t got = ::read(reader.file.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(system_error(errno).context("read the chat replay"));
    if (got == 0) break;
    std::string_view bytes(buffer, static_cast<size_t>(got));
    while (!bytes.empty()) {
      const size_t feed = bytes.find('\n');
      const std::string_view piece = bytes.substr(0, feed);
      if (!reader.skipping) {
        reader.partial.append(piece);
        // An overlong line is dropped up to its line feed, which bounds the memory it takes.
        if (reader.partial.size() > kMaxReplayLine) {
          reader.partial.clear();
          reader.skipping = true;
        }
      }
      if (feed == std::string_view::npos) break;
      bytes.remove_prefix(feed + 1);
      if (reader.skipping) {
        reader.skipping = false;
        continue;
      }
      const std::string line = lossy_utf8(reader.partial);
      reader.partial.clear();
      WQ_CHECK(youtube_chat_item(context, line));
    }
  }
  // Only the final call may treat bytes without a line feed as a whole line; earlier, the rest
  // could still be coming.
  if (final && !reader.partial.empty() && !reader.skipping) {
    const std::string line = lossy_utf8(reader.partial);
    reader.partial.clear();
    return youtube_chat_item(context, line);
  }
  return {};
}

}  // namespace wq
