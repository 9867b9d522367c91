#pragma once
// The chat downloads' handle on one VOD's chat in the library: they write the
// chat slice by slice (messages and the slice list together, in one
// transaction) and read back how far they got.
//
// Each operation takes the library's lock itself and releases it before
// returning. A store is used by one chat job thread at a time.

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "core/base/error.h"
#include "core/chat/chat_records.h"
#include "core/store/locked_library.h"

namespace wq {

// Where a sliced download's slices lie: the stretch's start, its length
// (none for a Twitch VOD that gives none) and its end (none: open). Stored
// with the slices' positions, since positions reached under other slices
// (the VOD's length changed, Kick's start was read another way) would leave
// stretches of chat that no slice fetches again.
struct SliceGeometry {
  double origin = 0;
  std::optional<double> length;
  std::optional<double> end;
  bool operator==(const SliceGeometry&) const = default;
};

struct ChatStore {
  int64_t vod_id = 0;
  LibraryHandle library;
  // For each saved message that carried its send instant: instant − time
  // (finite values only). Emptied by delete_vod_chat.
  std::vector<double> offsets;
  // Called after each slice that was saved and committed.
  std::function<void()> on_saved;
  // The geometry of the download's slices, once it has settled them: saved
  // with their positions, and a stored list of another geometry is none.
  std::optional<SliceGeometry> geometry = std::nullopt;
};

// The stored slice list; none without a row, without a list, with a list
// that isn't all finite numbers, with a list stored for another geometry
// than the store's (or without one, while the store has one), or while an
// interrupted download is to resume (chat_resume set).
Result<std::optional<std::vector<double>>> read_chat_progress(ChatStore& store);
// Deletes the VOD's chat in batches of 1000, releasing the lock between them,
// then clears the slice list and the resume point and compacts the index.
Result<void> delete_vod_chat(ChatStore& store);
// Deletes the messages in [start, end); the slice list stays.
Result<void> delete_chat_range(ChatStore& store, double start, double end);
// Stores the messages and the new slice list together or not at all.
Result<void> save_chat_slice(ChatStore& store, const std::vector<ChatMessage>& messages,
                             const std::vector<double>& slices);
// The VOD's messages of one kind as (row id, message), by time, then id.
Result<std::vector<std::pair<int64_t, ChatMessage>>> list_chat_by_kind(ChatStore& store, ChatKind kind);
// Turns the rows into plain messages.
Result<void> demote_chat_events(ChatStore& store, const std::vector<int64_t>& ids);

// The compact JSON text of a slice list; a non-finite number is written as null.
std::string chat_slices_json(const std::vector<double>& slices);
// What `chat_slices` holds: the list alone, or with a geometry
// {"geometry":[origin,length,end],"slices":[…]}, none written as null.
std::string chat_progress_json(const std::vector<double>& slices,
                               const std::optional<SliceGeometry>& geometry);

}  // namespace wq
