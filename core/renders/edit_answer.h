#pragma once
// The edit as every edit command answers it: its record with its render
// state and its pieces in play order, each marked when it can't play at all
// (a hole: its local file went from a folder that is still there and no
// footage covers it). Also which pieces still need footage before a render.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <vector>

#include "core/base/error.h"
#include "core/clips/clip_encoding.h"
#include "core/clips/clip_rows.h"
#include "core/clips/edit_state.h"
#include "core/footage/footage_lookup.h"
#include "core/store/library_db.h"

namespace wq {

struct EditAnswer {
  EditRecord edit;
  std::vector<TreePiece> pieces;
};

// One piece's VOD and range whose footage is missing.
struct FootageNeed {
  int64_t vod_id = 0;
  double start = 0;
  double end = 0;
  bool operator==(const FootageNeed&) const = default;
};

// Whether footage covers every kept range of the piece (1 µs of slack at
// each join); a piece with nothing kept is covered.
bool footage_covers_piece(const FootagePlaces& places, LibraryDb& db, const TreePiece& piece);

// The clip's or edit's pieces with their hole marks.
Result<std::vector<TreePiece>> load_pieces_marking_holes(const FootagePlaces& places, LibraryDb& db,
                                                         int64_t clip_id);

// The pieces, holes aside, that footage does not fully cover, in order.
std::vector<FootageNeed> pieces_needing_footage(const FootagePlaces& places, LibraryDb& db,
                                                const std::vector<TreePiece>& pieces);

// Fails with "That edit is gone." when there is no such clip or edit.
Result<EditAnswer> load_edit_answer(const FootagePlaces& places, LibraryDb& db, int64_t clip_id,
                                    const ClipEncoding& encoding);

// {"edit": …, "pieces": [{"id", "edit_id", "vod_id", "start", "end", "title",
// "struck", "vod_title", "hole", "group"}, …]}
nlohmann::ordered_json edit_answer_json(const EditAnswer& answer);

}  // namespace wq
