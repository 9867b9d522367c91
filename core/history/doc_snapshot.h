#pragma once
// What a document looks like at one moment, as far as undo needs it: a
// VOD's marks and the shown clips of its bar, or a clip's own content and
// the shown clips of its bar. A change records the snapshots before and
// after it; equal snapshots mean the change changed nothing.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/clips/clip_content.h"
#include "core/clips/clip_record.h"
#include "core/store/library_db.h"

namespace wq {

// One shown clip of a bar; `title` is the copy a restore compares and writes.
struct BarClipSnapshot {
  int64_t id = 0;
  ClipContent content;
  std::string title;
};

struct DocSnapshot {
  enum class Form { vod, clip };
  Form form = Form::vod;
  std::vector<VodMarkRow> marks;  // VOD form: the whole clip's marks by time, then id
  ClipContent content;            // clip form
  std::vector<BarClipSnapshot> bar_clips;
};

// None when an edit document is gone; a VOD without a whole clip gives an
// empty VOD form. The first read that fails is the result.
Result<std::optional<DocSnapshot>> snapshot_clip(LibraryDb& db, const Doc& doc);
bool same_doc_state(const DocSnapshot& a, const DocSnapshot& b);
// Two item lists equal item by item (parent, VOD, start, end, origin, title,
// struck ranges).
bool same_pieces(const std::vector<ContentItem>& a, const std::vector<ContentItem>& b);
// Equal item trees and equal mark lists (the title aside).
bool same_tree_and_marks(const ClipContent& a, const ClipContent& b);
// The shown clips of the document's bar in bar order (a VOD without a whole
// clip has none).
Result<std::vector<BarClipSnapshot>> snapshot_bar(LibraryDb& db, const Doc& doc);

}  // namespace wq
