#pragma once
// What the front end reads of one VOD's chat, beyond the windows of
// chat_rows.h: the matches of the timeline layers' term groups, the overview
// (message count, a histogram over the VOD's length, the events) and the
// emotes used; and the JSON the page receives for each. Only reads; callers
// hold the lock that guards the connection.

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/error.h"
#include "core/chat/chat_records.h"
#include "core/chat/chat_rows.h"
#include "core/store/library_db.h"

namespace wq {

// The most histogram bins an overview has, whatever is asked.
inline constexpr uint64_t MAX_CHAT_HISTOGRAM_BINS = 10000;

// How much chat a VOD (or an edit) holds and how it spreads over time.
struct ChatOverview {
  uint32_t count = 0;
  std::vector<uint32_t> histogram;
  // The subs, gifts and tips by time, then id; none when not asked for.
  std::optional<std::vector<ChatLine>> events;
};

// Runs one step of a long read with the connection locked: between steps
// the lock is let go, so other readers wait for a step, not the whole read.
using LockedRead = std::function<Result<void>(const std::function<Result<void>(LibraryDb&)>&)>;

// One match list per group of terms, in the groups' order, by time, then id;
// a message that matches several terms of a group is listed once. Each
// group's ids are read from the full-text index in a step of their own, and
// their times from the VOD's time blocks (chat_time_blocks.h) in steps of
// 256 blocks. When another connection commits while the steps run, the read
// is made again in a single step, so the answer is always that of one
// moment.
Result<std::vector<std::vector<ChatHit>>> match_chat_term_groups(
    const LockedRead& locked, int64_t vod_id, const std::vector<std::vector<std::string>>& groups);
// The same on a connection the caller holds locked throughout, in one read
// transaction unless the caller is in one.
Result<std::vector<std::vector<ChatHit>>> match_chat_term_groups(
    LibraryDb& db, int64_t vod_id, const std::vector<std::vector<std::string>>& groups);

// The VOD's message count, its messages counted into min(bins, 10000) equal
// bins over [0, duration) (earlier times in the first bin, later ones in the
// last; all zeros when duration is not positive), and its events when asked.
Result<ChatOverview> read_chat_overview(LibraryDb& db, int64_t vod_id, double duration, uint64_t bins,
                                        bool with_events);

// Every emote name the VOD's chat uses with the first picture address met for
// it, sorted by the bytes of the name, then of the address.
Result<std::vector<std::pair<std::string, std::string>>> list_chat_emotes(LibraryDb& db, int64_t vod_id);

// {"id", "time", "author", "color", "parts", "kind", "amount"} and "platform"
// when the line carries one.
nlohmann::ordered_json chat_line_json(const ChatLine& line);
nlohmann::ordered_json chat_windows_json(const std::vector<ChatWindow>& windows);
nlohmann::ordered_json chat_overview_json(const ChatOverview& overview);
// [[id, time], ...] per group, written straight as JSON text: the same text,
// byte for byte, as the JSON library writes for that value (a time that is
// not finite is null), at a fraction of the cost for hundreds of thousands
// of matches.
std::string chat_matches_json_text(const std::vector<std::vector<ChatHit>>& groups);
// [[name, url], ...].
nlohmann::ordered_json chat_emotes_json(const std::vector<std::pair<std::string, std::string>>& emotes);

}  // namespace wq
