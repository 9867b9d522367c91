#pragma once
// The chat of an edit as if the edit were one recording: the VODs' chat read
// through the kept ranges of the edit's pieces, every time moved onto the
// edit's timeline and every line carrying its VOD's platform. A VOD moment
// that two pieces show plays twice: windows list its messages once (at the
// earlier place) but count them twice; the overview counts and lists them
// twice. An id that names no edit reads as an edit with no pieces. Only
// reads; callers hold the lock that guards the connection, or hand over
// how to take it.

#include <cstdint>
#include <utility>
#include <vector>

#include "core/base/error.h"
#include "core/chat/chat_views.h"
#include "core/store/library_db.h"

namespace wq {

// One window per requested [start, end) range of edit time: the first `cap`
// (never more than MAX_CHAT_WINDOW_MESSAGES) messages that play there by
// edit time, and how many play there; bounded for the whole call as
// read_chat_windows is, and read in steps as it is, each window at one
// moment.
Result<std::vector<ChatWindow>> chat_windows_of_edit(const LockedRead& locked, int64_t edit_id,
                                                     const std::vector<std::pair<double, double>>& ranges,
                                                     uint64_t cap);

// The messages that play in the edit, counted into min(bins, 10000) bins over
// [0, duration) of edit time (all zeros when duration is not positive), and
// the events that play, by edit time, when asked.
Result<ChatOverview> chat_overview_of_edit(LibraryDb& db, int64_t edit_id, double duration, uint64_t bins,
                                           bool with_events);

}  // namespace wq
