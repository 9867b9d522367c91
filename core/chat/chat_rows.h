#pragma once
// Chat rows: writing a VOD's messages, reading its events and windows of chat
// over time ranges, searching one VOD's chat, the download state, and the
// batched deletes used when a VOD's chat or transcript goes. Callers hold the
// lock that guards the connection.

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/error.h"
#include "core/chat/chat_records.h"
#include "core/store/library_db.h"
#include "core/vods/vod_record.h"

namespace wq {

// One matching chat message.
struct ChatHit {
  int64_t id = 0;
  double time = 0;
  bool operator==(const ChatHit&) const = default;
};

// Inserts the messages in order (no transaction of its own); stops at the
// first the database refuses.
Result<void> insert_chat_messages(LibraryDb& db, int64_t vod_id, const std::vector<ChatMessage>& messages);

// Every chat row of the VOD that is not a plain message, by time, then id.
Result<std::vector<ChatLine>> list_chat_events(LibraryDb& db, int64_t vod_id);
// The most messages a window answers, whatever cap is asked: the page asks
// for a few hundred, and a window of a whole long VOD would be hundreds of
// megabytes of answer.
inline constexpr uint64_t MAX_CHAT_WINDOW_MESSAGES = 10'000;
// The most ranges one call reads windows of, and the most messages all its
// windows answer together: the page asks for the rows near its view, a few
// dozen, and caps them at a few hundred messages each.
inline constexpr size_t MAX_CHAT_WINDOWS = 1'000;
inline constexpr uint64_t MAX_CHAT_CALL_MESSAGES = 20'000;

// One window per range [start, end): at most `cap` messages (and never more
// than MAX_CHAT_WINDOW_MESSAGES) by time, then id, and how many the range
// holds.
Result<std::vector<ChatWindow>> read_chat_window(LibraryDb& db, int64_t vod_id,
                                                 const std::vector<std::pair<double, double>>& ranges,
                                                 uint64_t cap);
// Counts the VOD's messages into `counts` by the bin `bin_of` gives each
// message's time, which must not fall as the time grows and must be below
// the size of `counts`. Read from the messages counted per whole second:
// only the seconds whose first and last times fall into different bins are
// read message by message. With `seconds`, only the whole seconds from the
// first to the last are read, so only messages of those seconds count (and
// any beyond ±2^52 s, whose seconds are not whole numbers apart).
Result<void> count_chat_into_bins(LibraryDb& db, int64_t vod_id, const std::function<size_t(double)>& bin_of,
                                  std::vector<uint32_t>& counts,
                                  std::optional<std::pair<int64_t, int64_t>> seconds = std::nullopt);
// The number SQLite's CAST(value AS INTEGER) makes of a real: cut toward
// zero, the ends of the 64-bit range beyond it.
inline int64_t sqlite_integer_of(double value) {
  if (value <= static_cast<double>(std::numeric_limits<int64_t>::min()))
    return std::numeric_limits<int64_t>::min();
  if (value >= static_cast<double>(std::numeric_limits<int64_t>::max()))
    return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(value);
}
// The FTS5 query matching any of the terms, each folded into a quoted phrase;
// empty when no term has a word.
std::string chat_match_text(const std::vector<std::string>& terms);
// Messages of the VOD matching any term, by time, then id.
Result<std::vector<ChatHit>> search_vod_chat(LibraryDb& db, int64_t vod_id,
                                             const std::vector<std::string>& terms);
// Lowest and highest row id of the VOD in "chat" or "segments"; (1, 0) when it
// has none; the whole 64-bit range without a VOD.
Result<std::pair<int64_t, int64_t>> vod_rowid_range(LibraryDb& db, std::string_view table,
                                                    std::optional<int64_t> vod_id);
// Deletes up to `limit` of the VOD's rows of "chat" or "segments"; the number deleted.
Result<int64_t> delete_vod_rows_batch(LibraryDb& db, std::string_view table, int64_t vod_id, int64_t limit);
// Pending stores NULL.
Result<void> set_chat_state(LibraryDb& db, int64_t vod_id, ChatState state,
                            const std::optional<std::string>& error);
// Deletes the VOD's chat in one statement (no transaction of its own) and
// forgets any partial download: slice list and resume point.
Result<void> clear_vod_chat(LibraryDb& db, int64_t vod_id);
// The VOD's chat is complete: "done", with no error, slice list or resume point.
Result<void> finish_vod_chat(LibraryDb& db, int64_t vod_id);
// Whether the VOD's chat is "done" (false for a VOD that isn't there).
Result<bool> vod_chat_is_done(LibraryDb& db, int64_t vod_id);
// When the recording began, as RFC 3339 text.
Result<void> set_vod_started_at(LibraryDb& db, int64_t vod_id, const std::string& started_at);
// The listed VODs whose chat is pending or failed, in library order (the
// later added first among equal positions).
Result<std::vector<int64_t>> vods_wanting_chat(LibraryDb& db);

}  // namespace wq
