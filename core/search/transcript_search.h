#pragma once
// The transcript half of a search: the places in the stored transcripts where
// one alternative matches. Candidates come from the full-text index through
// the alternative's rarest exact word (the anchor), in library order; a
// candidate whose neighbourhood lacks another required word is rejected from
// per-word row sets of the same index; the rest are confirmed on their words.
// The search stops soon after 500 hits. An alternative without required
// phrases lists segments instead.

#include <cstdint>
#include <optional>
#include <vector>

#include "core/base/error.h"
#include "core/search/hit_records.h"
#include "core/search/query_compile.h"
#include "core/store/library_db.h"

namespace wq {

// Hits VOD by VOD in scope order; within a VOD in flush order. `within` > 0.
Result<std::vector<FoundHit>> search_transcripts(LibraryDb& db, const QueryAlternative& alternative,
                                                 std::optional<int64_t> vod_id, double within);

// The full-text expression of one folded word: "word", with * as a prefix.
std::string full_text_term(std::string_view word, bool prefix);

}  // namespace wq
