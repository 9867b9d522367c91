#include "core/edits/edit_chat.h"

#include <algorithm>
#include <cmath>
#include <compare>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "core/clips/clip_rows.h"
#include "core/clips/edit_timeline.h"
#include "core/store/row_reader.h"
#include "core/store/transaction_scope.h"
#include "core/vods/vod_rows.h"

namespace wq {
namespace {

// Calls `visit(piece, kept start, kept end, edit offset)` for each kept range
// of the pieces in play order; the callback's failure ends the walk.
template <typename Visit>
Result<void> walk_kept_ranges(const std::vector<TreePiece>& pieces, Visit&& visit) {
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

// One kept range of a piece where it plays on the edit's timeline: from
// `offset` to `end` of edit time (`end` written as the windows compute it).
struct Stretch {
  const TreePiece* piece = nullptr;
  double kept_start = 0, kept_end = 0;
  double offset = 0, end = 0;
};

// The edit's stretches in play order, read once for all the windows, so a
// window costs the stretches it meets rather than the whole edit.
class EditStretches {
 public:
  explicit EditStretches(const std::vector<TreePiece>& pieces) {
    (void)walk_kept_ranges(
        pieces,
        [&](const TreePiece& piece, double kept_start, double kept_end, double offset) -> Result<void> {
          const double end = (kept_end + offset) - kept_start;
          // Kept ranges always run forward, so the offsets climb; a walk that
          // met anything else is read stretch by stretch.
          if (!(kept_end - kept_start >= 0) || std::isnan(end)) ordered_ = false;
          reach_.push_back(std::max(reach_.empty() ? end : reach_.back(), end));
          stretches_.push_back({&piece, kept_start, kept_end, offset, end});
          return {};
        });
  }

  const std::vector<Stretch>& all() const { return stretches_; }
  // The first stretch that can overlap a range starting at `start`: every
  // one before it ends at or before it.
  size_t first_meeting(double start) const {
    if (!ordered_) return 0;
    return static_cast<size_t>(std::ranges::partition_point(reach_, [&](double r) { return !(r > start); }) -
                               reach_.begin());
  }
  // Whether no stretch from `index` on can overlap a range ending at `end`.
  bool past(size_t index, double end) const { return ordered_ && stretches_[index].offset >= end; }
  // One past the last stretch from `index` on that ends at or before `end`
  // with every stretch between, so that they all play whole in a range from
  // at most stretches_[index].offset to `end`; `index` when there is none.
  size_t whole_until(size_t index, double end) const {
    if (!ordered_) return index;
    const auto found = std::ranges::partition_point(reach_, [&](double r) { return r <= end; });
    return std::max(index, static_cast<size_t>(found - reach_.begin()));
  }

 private:
  std::vector<Stretch> stretches_;
  std::vector<double> reach_;  // the latest end up to each stretch
  bool ordered_ = true;
};

// The messages of the stretch's VOD that play in [low, high) of edit time.
Result<uint32_t> count_playing(LibraryDb& db, const Stretch& stretch, double low, double high) {
  const double vod_start = (low + stretch.kept_start) - stretch.offset;
  const double vod_end = (high + stretch.kept_start) - stretch.offset;
  WQ_TRY(const auto read, read_chat_window(db, stretch.piece->vod_id, {{vod_start, vod_end}}, 0));
  return read.front().total;
}

// How many messages each stretch plays when it plays whole, counted at the
// first ask and summed, so a window that spans many stretches counts them
// without reading each again.
class WholeCounts {
 public:
  explicit WholeCounts(const std::vector<Stretch>& stretches) : stretches_(stretches) {}

  // The messages stretches [from, to) play whole, modulo 2^32 as a window's
  // count adds them up.
  Result<uint32_t> between(LibraryDb& db, size_t from, size_t to) {
    if (sums_.empty()) {
      std::vector<uint64_t> sums = {0};
      sums.reserve(stretches_.size() + 1);
      for (const Stretch& stretch : stretches_) {
        WQ_TRY(const uint32_t count, count_playing(db, stretch, stretch.offset, stretch.end));
        sums.push_back(sums.back() + count);
      }
      sums_ = std::move(sums);
    }
    return static_cast<uint32_t>(sums_[to] - sums_[from]);
  }

 private:
  const std::vector<Stretch>& stretches_;
  std::vector<uint64_t> sums_;
};

// The windows of one edit as the library held it at one moment: its pieces
// and stretches read once for all of them.
class EditWindows {
 public:
  explicit EditWindows(std::vector<TreePiece> pieces)
      : pieces_(std::move(pieces)), stretches_(pieces_), whole_(stretches_.all()) {}
  EditWindows(const EditWindows&) = delete;
  EditWindows& operator=(const EditWindows&) = delete;

  // The window of [range_start, range_end) holding at most `kept` messages.
  Result<ChatWindow> of(LibraryDb& db, double range_start, double range_end, uint64_t kept) {
    const std::vector<Stretch>& all = stretches_.all();
    ChatWindow window;
    std::unordered_set<int64_t> listed;
    for (size_t i = stretches_.first_meeting(range_start); i < all.size() && !stretches_.past(i, range_end);
         ++i) {
      const Stretch& stretch = all[i];
      const double low = std::max(range_start, stretch.offset);
      const double high = std::min(range_end, stretch.end);
      if (low >= high) continue;
      const bool plays_whole = low == stretch.offset && high == stretch.end;
      if (window.messages.size() >= kept) {
        // The window is full, so what follows only counts, and a run of
        // stretches that play whole is counted at once.
        const size_t until = plays_whole ? stretches_.whole_until(i, range_end) : i;
        WQ_TRY(const uint32_t count,
               until > i ? whole_.between(db, i, until) : count_playing(db, stretch, low, high));
        window.total += count;
        if (until > i) i = until - 1;
        continue;
      }
      if (plays_whole) {
        WQ_TRY(const uint32_t count, whole_.between(db, i, i + 1));
        if (count == 0) continue;
      }
      WQ_CHECK(list_playing(db, stretch, low, high, kept, window, listed));
    }
    if (window.messages.size() > kept) window.messages.resize(static_cast<size_t>(kept));
    return window;
  }

 private:
  // Adds the first messages that play in [low, high) of the stretch to the
  // window, each at its edit time and once, and counts them all.
  Result<void> list_playing(LibraryDb& db, const Stretch& stretch, double low, double high, uint64_t kept,
                            ChatWindow& window, std::unordered_set<int64_t>& listed) {
    const double vod_start = (low + stretch.kept_start) - stretch.offset;
    const double vod_end = (high + stretch.kept_start) - stretch.offset;
    WQ_TRY(auto read, read_chat_window(db, stretch.piece->vod_id, {{vod_start, vod_end}}, kept));
    window.total += read.front().total;
    WQ_TRY(const auto platform, platforms_.of(db, stretch.piece->vod_id));
    for (ChatLine& line : read.front().messages) {
      if (!listed.insert(line.id).second) continue;
      line.time = (line.time + low) - vod_start;
      line.platform = platform;
      window.messages.push_back(std::move(line));
    }
    return {};
  }

  const std::vector<TreePiece> pieces_;
  const EditStretches stretches_;
  WholeCounts whole_;
  PlatformCache platforms_;
};

}  // namespace

Result<std::vector<ChatWindow>> chat_windows_of_edit(const LockedRead& locked, int64_t edit_id,
                                                     const std::vector<std::pair<double, double>>& ranges,
                                                     uint64_t cap) {
  // The edit as read at the moment of the last step; read again when
  // another connection has committed since.
  std::unique_ptr<EditWindows> edit;
  int64_t read_at = 0;
  // One read transaction for the step's windows: they read one moment,
  // and the many small reads take the database's lock once.
  const auto at_one_moment = [&](LibraryDb& db, const std::function<Result<void>()>& reads) -> Result<void> {
    return in_transaction(db.conn, sql::TransactionKind::deferred, [&]() -> Result<void> {
      WQ_TRY(const auto version, db.conn.query_int64("PRAGMA data_version"));
      if (!edit || version.value_or(0) != read_at) {
        WQ_TRY(auto pieces, clip_item_tree(db, edit_id));
        edit = std::make_unique<EditWindows>(std::move(pieces));
        read_at = version.value_or(0);
      }
      return reads();
    });
  };
  // Each piece's read keeps at most the window's count, so the window may
  // keep no more: it is the first messages of the edit's timeline, not the
  // first of each piece.
  return read_chat_windows_in_steps(
      locked, ranges, cap, at_one_moment,
      [&](LibraryDb& db, std::pair<double, double> range, uint64_t most) -> Result<ChatWindow> {
        return edit->of(db, range.first, range.second, most);
      });
}

Result<ChatOverview> chat_overview_of_edit(LibraryDb& db, int64_t edit_id, double duration, uint64_t bins,
                                           bool with_events) {
  ChatOverview overview;
  const uint64_t n = std::min(bins, MAX_CHAT_HISTOGRAM_BINS);
  overview.histogram.assign(n, 0);
  const bool binning = duration > 0 && n > 0;
  auto times = db.conn.prepare_cached("SELECT time FROM chat WHERE vod_id = ?1 AND time >= ?2 AND time < ?3");
  if (!times) return fail(std::move(times.error()));

  WQ_TRY(const auto pieces, clip_item_tree(db, edit_id));
  auto count_kept = [&](const TreePiece& piece, double kept_start, double kept_end,
                        double offset) -> Result<void> {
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
      ChatLine placed = event;
      placed.time = (event.time + offset) - kept_start;
      placed.platform = platform;
      events.push_back(std::move(placed));
    }
    return {};
  };
  WQ_CHECK(walk_kept_ranges(pieces_again, place_events));
  std::ranges::stable_sort(
      events, [](const ChatLine& a, const ChatLine& b) { return std::strong_order(a.time, b.time) < 0; });
  overview.events = std::move(events);
  return overview;
}

}  // namespace wq
