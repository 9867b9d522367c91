#pragma once
// Clips on bars. Every VOD's whole clip and every edit owns a bar: the clips
// made from ranges of it. This file makes, finds again (instead of making a
// twin), shows, hides and resizes bar clips. Making, showing and hiding a
// bar clip runs under its owner's check; resizing under the clip's own.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/clips/clip_content.h"
#include "core/clips/edit_timeline.h"
#include "core/store/library_db.h"

namespace wq {

// Two ranges on a VOD's bar are the same within 1 ms.
inline constexpr int64_t kSameRangeFlicks = 705'600;

// The clips of the VOD's bar (shown or hidden, in bar order) whose first piece
// is the range within 1 ms; the range is checked and its end clamped first.
Result<std::vector<ClipRecord>> find_range_clips(LibraryDb& db, int64_t vod_id, double start, double end);
// Inside the caller's transaction, with no check: a clip of one piece over the
// VOD range (checked and clamped like every VOD range), with the VOD's
// chapters and highlights of the range.
Result<int64_t> create_range_clip(LibraryDb& db, std::string_view title, int64_t bar_owner, bool shown,
                                  double start, double end, int64_t vod_id);
// The same under the owner's check.
Result<int64_t> create_range_clip_checked(LibraryDb& db, std::string_view title, int64_t bar_owner,
                                          bool shown, double start, double end, int64_t vod_id,
                                          std::optional<int64_t> expected_owner_revision);

// The first clip of the owner's bar, shown or hidden, that plays the same VOD
// ranges (kept ranges within 1 ms, piece by piece); titles and marks aside.
Result<std::optional<ClipRecord>> find_same_bar_clip(LibraryDb& db, int64_t bar_owner,
                                                     const std::vector<RangePiece>& pieces);
// Whether a clip of these pieces (`clip_item_tree`) plays the same VOD ranges
// as `pieces`, as `find_same_bar_clip` compares them.
bool plays_same_ranges(const std::vector<TreePiece>& tree, const std::vector<RangePiece>& pieces);
// The clip of the edit's bar that plays exactly [from, to] of the edit.
Result<std::optional<ClipRecord>> find_edit_range_clip(LibraryDb& db, int64_t edit_id, double from,
                                                       double to);
// That clip, shown when asked, or else a new one with the edit's chapters and
// highlights of the range (shown: under the edit's check).
Result<ClipRecord> add_edit_range_clip(LibraryDb& db, int64_t edit_id, double from, double to,
                                       std::string_view title, bool shown);
// Inside a check. A new clip on the owner's bar of the pieces, in order, and
// the marks at their VOD positions.
Result<int64_t> create_bar_clip_rows(LibraryDb& db, std::string_view title, int64_t bar_owner, bool shown,
                                     const std::vector<RangePiece>& pieces,
                                     const std::vector<MarkRow>& marks);
// A new shown clip on the owner's bar holding the content.
Result<int64_t> add_bar_clip_with_content(LibraryDb& db, int64_t bar_owner, const ClipContent& content);

// Nothing happens for a clip that is gone or on no bar.
Result<void> show_bar_clip(LibraryDb& db, int64_t clip_id);
Result<void> hide_bar_clip(LibraryDb& db, int64_t clip_id);

// Gives the clip's first piece in play order (the range the clip shows) the
// checked VOD range, and sends the clip back to be cut again.
Result<void> set_clip_bounds(LibraryDb& db, int64_t clip_id, double start, double end);

}  // namespace wq
