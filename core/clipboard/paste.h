#pragma once
// Pasting copied documents (clips, highlights, VODs, VOD ranges, stretches of
// edits) in one step: onto a clip bar, where each document becomes a clip of
// its own (or finds the clip that already holds its footage), or into the
// timeline of an edit or bar clip at a time. Pieces of VODs that are gone are
// dropped, documents of another VOD on a VOD's bar refused; both are counted.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/error.h"
#include "core/clips/clip_content.h"
#include "core/store/library_db.h"

namespace wq {

struct CopiedDoc {
  // "stretch": footage without a clip of its own; "clip": a clip or highlight.
  enum class Kind { stretch, clip };
  std::string title;
  std::vector<ContentItem> items;
  std::vector<MarkRow> marks;
  Kind kind = Kind::stretch;
};

struct PasteTarget {
  enum class Kind { bar, timeline };
  Kind kind = Kind::bar;
  int64_t clip = 0;              // the bar's owner, or the clip whose timeline takes the paste
  std::optional<int64_t> after;  // bar: the bar clip the new clips follow
  double at = 0;                 // timeline: edit seconds
};

// Clips are (clip id, index of the document in the pasted list).
struct PasteResult {
  std::optional<std::pair<double, double>> span;
  std::vector<std::pair<int64_t, size_t>> clips;
  std::vector<std::pair<int64_t, size_t>> found;
  int64_t dropped = 0;
  int64_t refused = 0;
};

// Fails with "The VOD it was copied from is gone.", "A VOD's timeline takes no
// pieces: paste on its clip bar.", "That clip is gone." or "Clips of another
// VOD go in an edit."; changes nothing then.
Result<PasteResult> paste_copied(LibraryDb& db, const PasteTarget& target,
                                 const std::vector<CopiedDoc>& docs);
// The timeline step: the span the pasted footage takes on the clip's timeline.
Result<std::pair<double, double>> paste_into_clip(LibraryDb& db, int64_t clip_id, double at,
                                                  const std::vector<CopiedDoc>& docs);
// The bar step: (new clip id, document index) of each new document.
Result<std::vector<std::pair<int64_t, size_t>>> paste_as_bar_clips(
    LibraryDb& db, int64_t owner, const std::vector<int64_t>& show_again,
    const std::vector<std::pair<const CopiedDoc*, size_t>>& new_docs, std::optional<int64_t> after);
// A clip document's chapters and highlights that play in its own pieces.
std::vector<MarkRow> marks_within_pieces(const CopiedDoc& doc);

}  // namespace wq
