/*
 * Puts the chat of the VODs an edit draws on onto the edit's own timeline. Both public functions
 * load the edit's playing pieces and walk their kept ranges in play order, carrying the edit time
 * at which each range begins. A callback reads chat for that stretch of the VOD and shifts times
 * by the difference: one function fills message windows, the other counts, bins and places events.
 * Any failed read ends the call with its error.
 */
#include "core/clips/edit_chat.h"

#include <algorithm>
#include <cmath>
#include <compare>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "core/clips/clip_rows.h"
#include "core/clips/edit_timeline.h"
#include "core/store/row_reader.h"
#include "core/vods/vod_rows.h"

namespace wq {
namespace {

// Calls `visit(piece, kept start, kept end, edit offset)` for each kept range
// of the pieces in play order; the callback's failure ends the walk.
template <typename Visit>
Result<void> walk_kept_ranges(const std::vector<TreePiece>& pieces, Visit&& visit) {
  // Edit time where the current range begins; it grows only after the visit. With kept ranges
  // 10..15 and 20..25 the offsets are 0 and 5, so a message at VOD time 22 lands at 22 + 5 - 20 =
  // 7.
  double offset = 0;
  for (const TreePiece& piece : pieces) {
    for (const auto& [kept_start, kept_end] : piece_kept_ranges(piece)) {
      WQ_CHECK(visit(piece, kept_start, kept_end, offset));
      offset = (kept_end - kept_start) + offset;
    }
  }
  return {};
}

// Each VOD's platform text, looked up once per call; none for a gone VOD.
class PlatformCache {
 public:
  Result<std::optional<std::string>> of(LibraryDb& db, int64_t vod_id) {
    // A hit may hold an empty platform, so a gone VOD isn't looked up again. A failed lookup
    // returns before anything is stored.
    if (auto found = platforms_.find(vod_id); found != platforms_.end()) return found->second;
    WQ_TRY(const auto vod, get_vod(db, vod_id));
    std::optional<std::string> platform;
    if (vod) platform = vod->platform;
    platforms_.emplace(vod_id, platform);
    return platform;
  }

 private:
  std::unordered_map<int64_t, std::optional<std::string>> platforms_;
};

}  // namespace

// Gives one window per requested range, in the order asked, even when nothing overlaps it. `total`
// adds up what each read reports, before repeats and the cap are applied, so it can exceed the
// number of messages.
Result<std::vector<ChatWindow>> chat_windows_of_edit(LibraryDb& db, int64_t edit_id,
                                                     const std::vector<std::pair<double, double>>& ranges,
                                                     uint64_t cap) {
  // Each piece's read keeps at most this many, so the window may keep no
  // more: it is the first messages of the edit's timeline, not the first of
  // each piece.
  const uint64_t kept = std::min(cap, MAX_CHAT_WINDOW_MESSAGES);
  WQ_TRY(const auto pieces, clip_item_tree(db, edit_id));
  PlatformCache platforms;
  std::vector<ChatWindow> windows;
  windows.reserve(ranges.size());
  for (const auto& [range_start, range_end] : ranges) {
    ChatWindow window;
    // Starts anew for each range: a message whose VOD time is used twice in the edit appears once
    // per window, at its first place in play order.
    std::unordered_set<int64_t> listed;
    auto read_kept = [&](const TreePiece& piece, double kept_start, double kept_end,
                         double offset) -> Result<void> {
      // Cuts the request down to the part this kept range covers, then maps it back to VOD time.
      // For request 6..8 and kept 20..25 at offset 5, the overlap is 6..8 and the VOD range
      // 21..23; a message at 22 gets 22 + 6 - 21 = 7.
      const double low = std::max(range_start, offset);
      const double high = std::min(range_end, (kept_end + offset) - kept_start);
      if (low >= high) return {};
      const double vod_start = (low + kept_start) - offset;
      const double vod_end = (high + kept_start) - offset;
      const std::vector<std::pair<double, double>> vod_range = {{vod_start, vod_end}};
      WQ_TRY(auto read, read_chat_window(db, piece.vod_id, vod_range, kept));
      window.total += read.front().total;
      WQ_TRY(const auto platform, platforms.of(db, piece.vod_id));
      for (ChatLine& line : read.front().messages) {
        if (!listed.insert(line.id).second) continue;
        line.time = (line.time + low) - vod_start;
        line.platform = platform;
        window.messages.push_back(std::move(line));
      }
      return {};
    };
    WQ_CHECK(walk_kept_ranges(pieces, read_kept));
    if (window.messages.size() > kept) window.messages.resize(static_cast<size_t>(kept));
    windows.push_back(std::move(window));
  }
  return windows;
}

Result<ChatOverview> chat_overview_of_edit(LibraryDb& db, int64_t edit_id, double duration, uint64_t bins,
                                           bool with_events) {
  ChatOverview overview;
  const uint64_t n = std::min(bins, MAX_CHAT_HISTOGRAM_BINS);
  overview.histogram.assign(n, 0);
  // Without a positive duration or any bins, messages are still counted but not binned, which
  // avoids dividing by zero and `n - 1` wrapping around at zero bins.
  const bool binning = duration > 0 && n > 0;
  // The end is exclusive, so a message right where two ranges of a VOD meet is counted once, in
  // the later one.
  auto times = db.conn.prepare_cached("SELECT time FROM chat WHERE vod_id = ?1 AND time >= ?2 AND time < ?3");
  if (!times) return fail(std::move(times.error()));

  WQ_TRY(const auto pieces, clip_item_tree(db, edit_id));
  auto count_kept = [&](const TreePiece& piece, double kept_start, double kept_end,
                        double offset) -> Result<void> {
    // The same statement serves each kept range, and SQLite refuses new bindings on a statement
    // that has been stepped and not reset.
    times->reset();
    WQ_CHECK(times->bind_all(piece.vod_id, kept_start, kept_end));
    const RowReader read(*times);
    for (;;) {
      auto row = times->step();
      if (!row) return fail(std::move(row.error()));
      if (!*row) return {};
      WQ_TRY(const double time, read.number(0));
      ++overview.count;
      if (!binning) continue;
      // With a duration of 100 and 10 bins, edit time 37 gives 3.7 and so bin 3, while time 100
      // gives 10 and is held to bin 9.
      const double x = (((time + offset) - kept_start) / duration) * static_cast<double>(n);
      // NaN and negative positions go to the first bin, anything past the
      // end to the last.
      const uint64_t bin = !(x >= 0) ? 0 : x >= static_cast<double>(n) ? n - 1 : static_cast<uint64_t>(x);
      ++overview.histogram[static_cast<size_t>(bin)];
    }
  };
  WQ_CHECK(walk_kept_ranges(pieces, count_kept));
  times->reset();
  if (!with_events) return overview;

  WQ_TRY(const auto pieces_again, clip_item_tree(db, edit_id));
  PlatformCache platforms;
  // A VOD's events are read once and then filtered for each of its kept ranges.
  std::unordered_map<int64_t, std::vector<ChatLine>> vod_events;
  std::vector<ChatLine> events;
  auto place_events = [&](const TreePiece& piece, double kept_start, double kept_end,
                          double offset) -> Result<void> {
    auto found = vod_events.find(piece.vod_id);
    if (found == vod_events.end()) {
      WQ_TRY(auto listed, list_chat_events(db, piece.vod_id));
      found = vod_events.emplace(piece.vod_id, std::move(listed)).first;
    }
    WQ_TRY(const auto platform, platforms.of(db, piece.vod_id));
    for (const ChatLine& event : found->second) {
      if (!(event.time >= kept_start && event.time < kept_end)) continue;
      // Copied, not moved: the cached list is used again, and an event whose VOD time is used
      // twice is placed at both edit times.
      ChatLine placed = event;
      placed.time = (event.time + offset) - kept_start;
      placed.platform = platform;
      events.push_back(std::move(placed));
    }
    return {};
  };
  WQ_CHECK(walk_kept_ranges(pieces_again, place_events));
  // Events at equal times keep their play order, and `strong_order` keeps the ordering valid even
  // for a NaN time, where a plain `<` would not.
  std::ranges::stable_sort(
      events, [](const ChatLine& a, const ChatLine& b) { return std::strong_order(a.time, b.time) < 0; });
  overview.events = std::move(events);
  return overview;
}

}  // namespace wq
