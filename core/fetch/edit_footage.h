#pragma once
// An edit's pieces as the player plays them: which pieces have nothing to
// play from (no video file of their VOD and no footage over them), and the
// stretches of their kept ranges that footage doesn't cover yet, for the
// footage job to fetch.

#include <cstdint>
#include <vector>

#include "core/base/error.h"
#include "core/clips/clip_rows.h"
#include "core/fetch/footage_lookup.h"
#include "core/store/library_db.h"

namespace wq {

// A stretch of a VOD (seconds of VOD time) to fetch footage of.
struct FootageRequest {
  std::int64_t vod_id = 0;
  double from = 0;
  double to = 0;

  bool operator==(const FootageRequest&) const = default;
};

// The edit's pieces in play order, each marked as a hole when its VOD has no
// playable file of its own and no footage covers any of it.
Result<std::vector<TreePiece>> load_pieces_for_playing(const FootagePlaces& places, LibraryDb& db,
                                                       std::int64_t edit_id);

// The stretches of the pieces' kept ranges that neither the VOD's own file
// nor footage covers (gaps of 1e-6 s or more), in piece order.
std::vector<FootageRequest> ranges_needing_footage(const FootagePlaces& places, LibraryDb& db,
                                                   const std::vector<TreePiece>& pieces);

}  // namespace wq
