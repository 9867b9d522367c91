/*
 * Puts copied documents back into the library, either as clips on a bar or as items in a clip's
 * timeline. paste_copied first strips pieces whose VOD can't be used, then refuses documents that
 * don't fit the target's VOD, and hands the rest to paste_on_bar or paste_into_clip. On a bar, a
 * stretch that matches an existing clip is reported as found, and shown again if hidden, instead
 * of being added twice. In a timeline, the paste point is snapped to a block's edge or splits a
 * loose piece. Documents carry their index in the caller's list, so results can be traced back
 * after some are left out.
 */
#include "core/clipboard/paste.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "core/base/flicks.h"
#include "core/clips/edit_timeline.h"
#include "core/clips/piece_ops.h"
#include "core/clips/revision_check.h"
#include "core/store/row_reader.h"
#include "core/vods/new_clip_row.h"

namespace wq {
namespace {

// Seconds around a block's edge within which a paste snaps to that edge instead of splitting, so
// no sliver of a piece is left over.
constexpr double EDGE = 0.04;
constexpr double SAME_RANGE_SECONDS = 0.001;

// A VOD can take pasted pieces while it is in the library or still used.
class UsableVods {
 public:
  // Holds a reference to the database and remembers answers, so one object should serve a single
  // paste: a remembered answer isn't refreshed when rows change.
  explicit UsableVods(LibraryDb& db) : db_(db) {}
  Result<bool> usable(int64_t vod_id) {
    if (const auto known = known_.find(vod_id); known != known_.end()) return known->second;
    WQ_TRY(const bool exists, vod_exists(db_, vod_id));
    bool usable = false;
    if (exists) {
      WQ_TRY(const auto whole, whole_clip_of_vod(db_, vod_id));
      WQ_TRY(const auto pieces, db_.conn.query_int64("SELECT pieces FROM vods WHERE id = ?1", vod_id));
      // A VOD row alone isn't enough: it also needs a whole clip or at least one piece counted on
      // it.
      usable = whole.has_value() || pieces.value_or(0) > 0;
    }
    known_[vod_id] = usable;
    return usable;
  }

 private:
  LibraryDb& db_;
  std::map<int64_t, bool> known_;
};

// The document without what can no longer be pasted; `dropped` counts the
// pieces left out. Empty items: nothing of it stays.
Result<CopiedDoc> sort_out(UsableVods& vods, const CopiedDoc& doc, int64_t& dropped) {
  std::vector<bool> used(doc.items.size(), false);
  for (size_t i = 0; i < doc.items.size(); ++i) {
    // Groups are skipped here and not counted as dropped; whether they stay depends on their
    // children.
    if (!doc.items[i].vod_id) continue;
    WQ_TRY(const bool usable, vods.usable(*doc.items[i].vod_id));
    if (usable)
      used[i] = true;
    else
      ++dropped;
  }
  // Going backwards lets a kept child mark its parent before the parent is visited, so the mark
  // climbs through nested groups in one pass. A group whose pieces are all gone stays unmarked and
  // disappears.
  for (size_t i = doc.items.size(); i-- > 0;)
    if (used[i] && doc.items[i].parent && *doc.items[i].parent < i) used[*doc.items[i].parent] = true;
  CopiedDoc kept{doc.title, {}, {}, doc.kind};
  std::vector<std::optional<size_t>> new_index(doc.items.size());
  for (size_t i = 0; i < doc.items.size(); ++i) {
    if (!used[i]) continue;
    ContentItem item = doc.items[i];
    // Parent positions shift when items fall out. With a group at 0, a lost piece at 1 and a kept
    // piece at 2, the piece moves to 1 and its parent stays 0. The parent's new index is already
    // known because it comes earlier.
    item.parent = item.parent && *item.parent < i ? new_index[*item.parent] : std::nullopt;
    new_index[i] = kept.items.size();
    kept.items.push_back(std::move(item));
  }
  // Marks stay while some kept item still uses their VOD, even if the piece they lay in was
  // dropped.
  for (const MarkRow& mark : doc.marks)
    if (std::any_of(kept.items.begin(), kept.items.end(),
                    [&](const ContentItem& item) { return item.vod_id == mark.vod_id; }))
      kept.marks.push_back(mark);
  return kept;
}

bool holds_other_vod(const CopiedDoc& doc, int64_t vod_id) {
  return std::any_of(doc.items.begin(), doc.items.end(),
                     [&](const ContentItem& item) { return item.vod_id && *item.vod_id != vod_id; });
}

struct DocPiece {
  int64_t vod_id = 0;
  std::vector<SecondsRange> kept;
};

// The pieces of a stretch document made only of pieces with both ends, or
// none when it cannot be compared with bar clips.
std::optional<std::vector<DocPiece>> comparable_pieces(const CopiedDoc& doc) {
  if (doc.kind != CopiedDoc::Kind::stretch) return std::nullopt;
  std::vector<DocPiece> pieces;
  for (const ContentItem& item : doc.items) {
    // One group or open-ended piece makes the whole document incomparable, so it is pasted as new.
    if (!item.vod_id || !item.start || !item.end) return std::nullopt;
    pieces.push_back(
        {*item.vod_id, kept_ranges(seconds_from_flicks(*item.start), seconds_from_flicks(*item.end),
                                   struck_in_seconds(item.struck))});
  }
  return pieces;
}

// Order matters, and what is compared is what plays: two pieces with different struck lists match
// when the same ranges remain.
bool same_footage(const std::vector<DocPiece>& wanted, const std::vector<TreePiece>& tree) {
  if (wanted.size() != tree.size()) return false;
  for (size_t i = 0; i < tree.size(); ++i) {
    const auto kept = piece_kept_ranges(tree[i]);
    if (tree[i].vod_id != wanted[i].vod_id || kept.size() != wanted[i].kept.size()) return false;
    // Both ends must differ by less than a millisecond; the negated form makes a NaN difference
    // count as a mismatch.
    for (size_t k = 0; k < kept.size(); ++k)
      if (!(std::abs(kept[k].first - wanted[i].kept[k].first) < SAME_RANGE_SECONDS) ||
          !(std::abs(kept[k].second - wanted[i].kept[k].second) < SAME_RANGE_SECONDS))
        return false;
  }
  return true;
}

Result<PasteResult> paste_on_bar(LibraryDb& db, const PasteTarget& target,
                                 const std::vector<std::pair<CopiedDoc, size_t>>& docs, PasteResult answer) {
  WQ_TRY(const auto bar, list_bar_clips(db, target.clip));
  // The bar is read once, before anything is written, so copied documents are compared with the
  // clips already there and not with each other. Two equal new documents give two clips.
  std::vector<std::vector<TreePiece>> bar_trees;
  for (const ClipRecord& clip : bar) {
    WQ_TRY(auto tree, clip_item_tree(db, clip.id));
    bar_trees.push_back(std::move(tree));
  }
  // These pointers reach into docs, which has to outlive the call to paste_as_bar_clips below.
  std::vector<std::pair<const CopiedDoc*, size_t>> new_docs;
  std::vector<int64_t> show_again;
  for (const auto& [doc, index] : docs) {
    std::optional<size_t> match;
    if (const auto pieces = comparable_pieces(doc))
      for (size_t b = 0; !match && b < bar.size(); ++b)
        if (same_footage(*pieces, bar_trees[b])) match = b;
    if (!match) {
      new_docs.emplace_back(&doc, index);
      continue;
    }
    answer.found.emplace_back(bar[*match].id, index);
    // Several documents can match the same hidden clip; it is listed once.
    if (!bar[*match].shown &&
        std::find(show_again.begin(), show_again.end(), bar[*match].id) == show_again.end())
      show_again.push_back(bar[*match].id);
  }
  if (new_docs.empty() && show_again.empty()) return answer;
  WQ_TRY(answer.clips, paste_as_bar_clips(db, target.clip, show_again, new_docs, target.after));
  return answer;
}

struct Block {
  int64_t element = 0;  // the top-level item: a group, or the piece itself
  double start = 0, end = 0;
  const TreePiece* bare = nullptr;  // the piece of a block that is one top-level piece
};

// Neighbouring pieces of one group merge into one block, and struck parts take no time. A loose
// piece playing 4 s followed by a group of 3 s and 2 s gives the blocks 0 to 4 and 4 to 9. The
// bare pointers refer into pieces, which must outlive the result.
std::vector<Block> timeline_blocks(const std::vector<TreePiece>& pieces) {
  std::vector<Block> blocks;
  double at = 0;
  for (const TreePiece& piece : pieces) {
    double length = 0;
    for (const auto& [u, v] : piece_kept_ranges(piece)) length += v - u;
    const int64_t element = piece.group ? piece.group->id : piece.item_id;
    if (blocks.empty() || blocks.back().element != element) {
      blocks.push_back({element, at, at, piece.group ? nullptr : &piece});
    }
    at += length;
    blocks.back().end = at;
  }
  return blocks;
}

// The VOD time `offset` seconds into the piece's playing time, or none when
// no kept range takes it.
std::optional<double> vod_time_into(const TreePiece& piece, double offset) {
  for (const auto& [u, v] : piece_kept_ranges(piece)) {
    // With kept ranges 10 to 14 and 20 to 25, an offset of 6 gives 22. An offset of 4 gives 20,
    // not 14, because the comparison is strict; 9 uses up both ranges and gives none.
    if (v - u > offset) return u + offset;
    offset -= v - u;
  }
  return std::nullopt;
}

}  // namespace

std::vector<MarkRow> marks_within_pieces(const CopiedDoc& doc) {
  std::vector<MarkRow> within;
  for (const MarkRow& mark : doc.marks) {
    if (mark.kind == "cut") continue;
    const double t = seconds_from_flicks(mark.at);
    const bool plays = std::any_of(doc.items.begin(), doc.items.end(), [&](const ContentItem& item) {
      // A piece with no start takes no marks, while one with no end is treated as endless.
      if (item.vod_id != mark.vod_id || !item.start) return false;
      const double end = item.end ? seconds_from_flicks(*item.end) : std::numeric_limits<double>::infinity();
      for (const auto& [u, v] :
           kept_ranges(seconds_from_flicks(*item.start), end, struck_in_seconds(item.struck)))
        if (u <= t && t < v) return true;
      return false;
    });
    if (plays) within.push_back(mark);
  }
  return within;
}

Result<PasteResult> paste_copied(LibraryDb& db, const PasteTarget& target,
                                 const std::vector<CopiedDoc>& docs) {
  // The checks and the writes share one transaction, so the VODs and the target found usable can't
  // change before the paste is written.
  return in_model_transaction(db, [&]() -> Result<PasteResult> {
    PasteResult answer;
    UsableVods vods(db);
    std::vector<std::pair<CopiedDoc, size_t>> kept;
    for (size_t i = 0; i < docs.size(); ++i) {
      // dropped counts single pieces, while refused below counts whole documents.
      WQ_TRY(CopiedDoc doc, sort_out(vods, docs[i], answer.dropped));
      if (!doc.items.empty()) kept.emplace_back(std::move(doc), i);
    }
    if (kept.empty()) return fail("The VOD it was copied from is gone.");

    // The left join keeps the row of a clip that is on no bar; its second column is then null.
    auto statement = db.conn.prepare_cached(
        "SELECT c.whole_of, b.whole_of FROM clips c LEFT JOIN clips b ON b.id = c.bar_of WHERE c.id = ?1");
    if (!statement) return fail(std::move(statement.error()));
    WQ_CHECK(statement->bind_all(target.clip));
    auto row = statement->step();
    if (!row) return fail(std::move(row.error()));
    if (!*row) return fail("That clip is gone.");
    const RowReader read(*statement);
    WQ_TRY(const auto whole_of, read.optional_int64(0));
    WQ_TRY(const auto bar_vod, read.optional_int64(1));
    // Both values are copied out before this, since the row can't be read after a reset.
    statement->reset();
    if (target.kind == PasteTarget::Kind::timeline && whole_of)
      return fail("A VOD's timeline takes no pieces: paste on its clip bar.");

    // A VOD's whole clip, or a clip on its bar, takes footage of that VOD alone. When both values
    // are null, as for an edit, no document is refused.
    if (const auto vod = whole_of ? whole_of : bar_vod) {
      const auto other = std::remove_if(kept.begin(), kept.end(),
                                        [&](const auto& doc) { return holds_other_vod(doc.first, *vod); });
      answer.refused = std::distance(other, kept.end());
      kept.erase(other, kept.end());
      if (kept.empty()) return fail("Clips of another VOD go in an edit.");
    }

    if (target.kind == PasteTarget::Kind::bar) return paste_on_bar(db, target, kept, std::move(answer));
    std::vector<CopiedDoc> pasted;
    // The documents are moved out of kept, so kept must not be used after this loop.
    for (auto& [doc, index] : kept) pasted.push_back(std::move(doc));
    WQ_TRY(answer.span, paste_into_clip(db, target.clip, target.at, pasted));
    return answer;
  });
}

Result<std::pair<double, double>> paste_into_clip(LibraryDb& db, int64_t clip_id, double at,
                                                  const std::vector<CopiedDoc>& docs) {
  return with_revision_check(db, clip_id, std::nullopt, [&]() -> Result<std::pair<double, double>> {
    WQ_TRY(const auto pieces, clip_item_tree(db, clip_id));
    WQ_TRY(const auto items, list_clip_items(db, clip_id));
    // Positions are counted among top-level items, because pasted items go in at that level; an
    // element not found gives the end of the list.
    std::vector<int64_t> top;
    for (const ItemRow& item : items)
      if (!item.parent) top.push_back(item.id);
    const auto place_of = [&](int64_t element) {
      return static_cast<size_t>(std::find(top.begin(), top.end(), element) - top.begin());
    };

    // Stays in force when no block takes the point, so a paste at or past the end is appended.
    size_t index = top.size();
    double paste_start = timeline_length(pieces);
    for (const Block& block : timeline_blocks(pieces)) {
      if (at <= block.start + EDGE) {
        index = place_of(block.element);
        paste_start = block.start;
        break;
      }
      // A point just before a block's end belongs to the next block's start. With blocks 0 to 4
      // and 4 to 9, 3.97 skips the first and snaps to 4 in front of the second.
      if (at >= block.end - EDGE) continue;
      if (block.bare) {
        if (const auto t = vod_time_into(*block.bare, at - block.start)) {
          // A split puts the paste between the two halves, hence one place after the piece. If the
          // piece can't be split there, the nearer edge is used as for a group.
          WQ_TRY(const bool split, split_piece_at(db, block.bare->item_id, *t));
          if (split) {
            index = place_of(block.element) + 1;
            paste_start = at;
            break;
          }
        }
      }
      // Groups are never split. In a group from 4 to 9, 6 is nearer the start and goes before it;
      // the exact middle, 6.5, goes after it.
      const bool before = at - block.start < block.end - at;
      index = place_of(block.element) + (before ? 0 : 1);
      paste_start = before ? block.start : block.end;
      break;
    }

    double total = 0;
    for (const CopiedDoc& doc : docs) {
      WQ_TRY(const double length, items_length(db, doc.items));
      total += length;
      if (doc.kind == CopiedDoc::Kind::clip) {
        // A group takes only the marks that play within its pieces, whereas a stretch's marks are
        // inserted below without that filter.
        const ClipContent group{doc.title, doc.items, marks_within_pieces(doc)};
        if (auto made = insert_group(db, clip_id, group, index); !made) return fail(std::move(made.error()));
        ++index;
        continue;
      }
      WQ_TRY(const auto ids, insert_item_tree(db, clip_id, doc.items, std::nullopt));
      // The index moves on with each id, so the items keep their order and the next document lands
      // behind them: three ids from index 2 take places 2, 3 and 4.
      for (const int64_t id : ids) WQ_CHECK(reorder_siblings(db, clip_id, id, index++));
      for (const MarkRow& mark : doc.marks)
        if (auto made = insert_mark(db, clip_id, mark); !made) return fail(std::move(made.error()));
    }
    return std::pair(paste_start, paste_start + total);
  });
}

Result<std::vector<std::pair<int64_t, size_t>>> paste_as_bar_clips(
    LibraryDb& db, int64_t owner, const std::vector<int64_t>& show_again,
    const std::vector<std::pair<const CopiedDoc*, size_t>>& new_docs, std::optional<int64_t> after) {
  using Made = std::vector<std::pair<int64_t, size_t>>;
  return with_revision_check(db, owner, std::nullopt, [&]() -> Result<Made> {
    // Clips shown again keep their place on the bar; only new clips are moved behind after.
    for (const int64_t clip : show_again)
      WQ_CHECK(db.conn.run("UPDATE clips SET shown = 1 WHERE id = ?1", clip));
    Made made;
    for (const auto& [doc, index] : new_docs) {
      WQ_TRY(const int64_t clip, new_clip_row(db.conn, doc->title, owner));
      WQ_CHECK(replace_clip_content(db, clip, ClipContent{doc->title, doc->items, doc->marks}));
      made.emplace_back(clip, index);
    }
    if (!after) return made;
    WQ_TRY(std::vector<int64_t> order, list_bar_clip_ids(db, owner));
    // The new clips already have rows on the bar, so they are taken out first or they would appear
    // twice. With 1, 2, 3 on the bar, new clips 7 and 8 and after = 1, the order becomes 1, 7, 8,
    // 2, 3.
    std::erase_if(order, [&](int64_t id) {
      return std::any_of(made.begin(), made.end(), [&](const auto& m) { return m.first == id; });
    });
    const auto anchor = std::find(order.begin(), order.end(), *after);
    // When the clip to paste after is no longer on this bar, the new clips stay where their
    // creation put them and the paste still succeeds.
    if (anchor == order.end()) return made;
    std::vector<int64_t> fresh;
    for (const auto& m : made) fresh.push_back(m.first);
    order.insert(anchor + 1, fresh.begin(), fresh.end());
    WQ_CHECK(set_bar_order(db, order));
    return made;
  });
}

}  // namespace wq
