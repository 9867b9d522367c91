#pragma once
// Makes a clip row with its render row: an edit (first in the library order)
// or, given a bar owner, a clip last on that owner's bar. Opens no transaction
// and raises no revision; callers run it inside theirs.
// It stands with the VOD rows, below the clip model, because a VOD is stored
// with its whole clip in one transaction.

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/base/error.h"
#include "core/store/sqlite.h"

namespace wq {

// The new clip's id, taken from the clip counter so ids are never reused.
Result<int64_t> new_clip_row(sql::Connection& conn, std::string_view title, std::optional<int64_t> bar_of);

}  // namespace wq
