#pragma once
// What footage an edit's pieces still lack: the stretches of their kept
// ranges that neither their VOD's own file nor footage covers yet, for the
// footage job to fetch (the player asks for these), and from them whether a
// piece is covered whole (the edit answer and the render ask that).

#include <cstdint>
#include <vector>

#include "core/base/error.h"
#include "core/clips/clip_rows.h"
#include "core/footage/footage_lookup.h"
#include "core/store/library_db.h"

namespace wq {

// A stretch of a VOD (seconds of VOD time) to fetch footage of.
struct FootageRequest {
  std::int64_t vod_id = 0;
  double from = 0;
  double to = 0;

  bool operator==(const FootageRequest&) const = default;
};

// The stretches of the piece's kept ranges that neither the VOD's own file
// nor footage covers (gaps of 1e-6 s or more), in order; none for a piece
// covered whole or with nothing kept.
std::vector<FootageRequest> uncovered_stretches(const FootagePlaces& places, LibraryDb& db,
                                                const TreePiece& piece);

// The same for each piece, in piece order.
std::vector<FootageRequest> ranges_needing_footage(const FootagePlaces& places, LibraryDb& db,
                                                   const std::vector<TreePiece>& pieces);

}  // namespace wq
