/*
 * Gathers an edit's record and pieces, works out which pieces can't play, and turns the result
 * into JSON. Pieces come from clip_item_tree and get their hole marks in mark_holes, which asks
 * about footage only when the VOD itself can't play. pieces_needing_footage relies on those marks,
 * so it has to be given pieces that have been through the marking. Footage coverage is looked up
 * anew on each call and not stored.
 */
#include "core/renders/edit_answer.h"

#include <unordered_map>

#include "core/base/file_facts.h"
#include "core/base/json_text.h"
#include "core/clips/clip_json.h"
#include "core/footage/edit_footage.h"
#include "core/store/row_reader.h"
#include "core/vods/vod_rows.h"

namespace wq {
namespace fs = std::filesystem;

namespace {

// A local file gone from a folder that is still there: the piece can't play
// unless footage covers it. A folder gone too (an unplugged drive) is no hole.
bool local_file_gone(LibraryDb& db, int64_t vod_id) {
  auto vod = get_vod(db, vod_id);
  // A VOD that can't be read or has no local path isn't reported as gone here.
  if (!vod || !*vod || !(*vod)->source_path) return false;
  const fs::path source(*(*vod)->source_path);
  // Facts from either lookup are enough to count the file as still there.
  if (own_file_facts(source) || file_facts(source)) return false;
  const fs::path parent = source.parent_path();
  if (parent.empty()) return false;
  const auto folder = own_file_facts(parent);
  // The folder has to be a real directory; a link in its place doesn't count as still there.
  return folder && folder->is_directory && !folder->is_link;
}

}  // namespace

bool footage_covers_piece(const FootagePlaces& places, LibraryDb& db, const TreePiece& piece) {
  return uncovered_stretches(places, db, piece).empty();
}

namespace {

// Marks the pieces whose VOD can't play them and footage doesn't cover; the
// VOD's state is looked up once per VOD, not once per piece.
void mark_holes(const FootagePlaces& places, LibraryDb& db, std::vector<TreePiece>& pieces) {
  std::unordered_map<int64_t, bool> unplayable;
  for (TreePiece& piece : pieces) {
    // try_emplace tells whether this VOD is new: three pieces of one VOD lead to one lookup, and
    // the later two reuse the stored answer.
    auto [known, inserted] = unplayable.try_emplace(piece.vod_id, false);
    if (inserted) {
      const auto gone = vod_is_gone(db, piece.vod_id);
      // A failed lookup counts as not gone, so an error there doesn't by itself make a hole; the
      // local file is still checked.
      known->second = (gone && *gone) || local_file_gone(db, piece.vod_id);
    }
    if (known->second) piece.hole = !footage_covers_piece(places, db, piece);
  }
}

}  // namespace

Result<std::vector<TreePiece>> load_pieces_marking_holes(const FootagePlaces& places, LibraryDb& db,
                                                         int64_t clip_id) {
  WQ_TRY(std::vector<TreePiece> pieces, clip_item_tree(db, clip_id));
  mark_holes(places, db, pieces);
  return pieces;
}

std::vector<FootageNeed> pieces_needing_footage(const FootagePlaces& places, LibraryDb& db,
                                                const std::vector<TreePiece>& pieces) {
  // A need carries the piece's whole range, not just the uncovered part. Holes are left out.
  std::vector<FootageNeed> needs;
  for (const TreePiece& piece : pieces)
    if (!piece.hole && !footage_covers_piece(places, db, piece))
      needs.push_back({piece.vod_id, piece.start, piece.end});
  return needs;
}

Result<EditAnswer> load_edit_answer(const FootagePlaces& places, LibraryDb& db, int64_t clip_id,
                                    const ClipEncoding& encoding) {
  // The pieces are read once, for the record and for the answer's list.
  WQ_TRY(std::vector<TreePiece> pieces, clip_item_tree(db, clip_id));
  WQ_TRY(auto edit, load_edit_state(db, clip_id, encoding, pieces));
  if (!edit) return fail("That edit is gone.");
  // Marked only once the edit is known to exist, and before the pieces are moved into the answer.
  mark_holes(places, db, pieces);
  return EditAnswer{std::move(*edit), std::move(pieces)};
}

nlohmann::ordered_json edit_answer_json(const EditAnswer& answer) {
  // Starting from an array makes an edit without pieces answer [] and not null.
  nlohmann::ordered_json pieces = nlohmann::ordered_json::array();
  for (const TreePiece& piece : answer.pieces) {
    nlohmann::ordered_json each;
    each["id"] = piece.item_id;
    each["edit_id"] = piece.clip_id;
    each["vod_id"] = piece.vod_id;
    each["start"] = finite_json(piece.start);
    each["end"] = finite_json(piece.end);
    each["title"] = piece.title;
    nlohmann::ordered_json struck = nlohmann::ordered_json::array();
    // Each struck range becomes a two-number array, [from, to].
    for (const auto& [from, to] : piece.struck) struck.push_back({finite_json(from), finite_json(to)});
    each["struck"] = std::move(struck);
    each["vod_title"] = piece.vod_title;
    each["hole"] = piece.hole;
    if (piece.group) {
      nlohmann::ordered_json group;
      group["id"] = piece.group->id;
      group["title"] = piece.group->title;
      each["group"] = std::move(group);
    } else {
      // The key is written as null so that every piece has the same keys.
      each["group"] = nullptr;
    }
    pieces.push_back(std::move(each));
  }
  nlohmann::ordered_json out;
  out["edit"] = edit_record_json(answer.edit);
  out["pieces"] = std::move(pieces);
  return out;
}

}  // namespace wq
