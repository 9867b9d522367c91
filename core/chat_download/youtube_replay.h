#pragma once
// A YouTube VOD's chat is its live-chat replay, which yt-dlp writes as a
// file of JSON lines while it runs. The reader reads what was appended since
// its last call and hands every complete line to the line handler, which
// turns the line's actions into chat messages and stores them through the
// VOD's chat store: the VOD's old chat goes on the first line, and what is
// pending is saved at least once a second or whenever 500 messages wait.
//
// Used by one thread (the chat job's).

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/base/unique_fd.h"
#include "core/chat/chat_records.h"
#include "core/chat/chat_store.h"
#include "core/chat_download/youtube_replay_lines.h"

namespace wq {

// The longest line kept; a longer one is skipped up to its line feed.
inline constexpr std::size_t kMaxReplayLine = 4 * 1024 * 1024;

// The reader's state between calls: the file once one of the candidates
// opened (read through even after yt-dlp renames it), and the start of a
// line whose line feed is not written yet.
struct YoutubeReplayReader {
  std::vector<std::filesystem::path> candidates;  // tried in order
  UniqueFd file;
  std::string partial;
  bool skipping = false;  // dropping an overlong line up to its end
  bool opened() const { return file.valid(); }
};

// The line handler's context for one download.
struct YoutubeReplayContext {
  ChatStore& store;
  bool started = false;
  std::vector<ChatMessage> pending;
  std::chrono::steady_clock::time_point last_save = std::chrono::steady_clock::now();
  std::optional<double> duration;
  // Called with the latest pending message's share of the duration (at most 0.999).
  std::function<void(double)> progress;
};

// Handles one line: clears the VOD's chat before the first, then stores the
// line's messages as they come (see above).
Result<void> youtube_chat_item(YoutubeReplayContext& context, std::string_view line);
// Reads what the file holds beyond the last call and handles each complete
// line; `final` also hands over a last line without its line feed. Nothing
// to open yet is no failure.
Result<void> read_youtube_chat_file(YoutubeReplayReader& reader, YoutubeReplayContext& context, bool final);

}  // namespace wq
