/*
 * Reads clips and stretches out of the library into documents that can be pasted later, and
 * describes them for the page. copy_put_item sends a whole clip to copy_clip, which may attach its
 * finished render, and every other put to copy_stretch, which resolves it to pieces in seconds,
 * checks and clamps them, and stores them in flicks. Marks come from the clip itself, from the
 * edit's range or from the VOD's whole clip, depending on the kind of put.
 */
#include "core/clipboard/copied_content.h"

#include <algorithm>
#include <cmath>

#include "core/base/flicks.h"
#include "core/clips/clip_content.h"
#include "core/clips/clip_rows.h"
#include "core/clips/edit_timeline.h"
#include "core/clips/piece_ops.h"
#include "core/store/paths.h"
#include "core/store/row_reader.h"
#include "core/vods/vod_rows.h"

namespace wq {
namespace {

// The copied file of a clip whose render is finished; none otherwise.
Result<std::optional<ReadyFile>> ready_file_of(LibraryDb& db, int64_t clip_id, const ClipContent& content) {
  WQ_TRY(const auto clip, get_clip(db, clip_id));
  if (!clip || clip->status != RenderStatus::ready || !clip->file_path) return std::optional<ReadyFile>();
  // The row can still say ready when the file can't be read any more; the copy then goes on
  // without a render instead of failing.
  const auto facts = file_facts(*clip->file_path);
  if (!facts) return std::optional<ReadyFile>();
  ReadyFile ready{*clip->file_path, content.items,   std::nullopt,
                  facts->size,      facts->modified, clip->encoding};
  if (const auto picture = clip_thumb_path(db.paths.root, clip_id); is_existing_file(picture))
    ready.picture = picture;
  return std::optional(std::move(ready));
}

Result<CopiedItem> copy_clip(LibraryDb& db, int64_t clip_id) {
  WQ_TRY(auto content, read_clip_content(db, clip_id));
  if (!content) return fail("That clip is gone.");
  WQ_TRY(auto ready, ready_file_of(db, clip_id, *content));
  CopiedDoc doc{content->title, content->items, content->marks, CopiedDoc::Kind::clip};
  return CopiedItem{std::move(doc), std::move(ready)};
}

// The whole clip's marks of the piece's VOD in [start, end), cut marks left out.
Result<void> add_vod_marks(LibraryDb& db, const ContentItem& piece, std::vector<MarkRow>& marks) {
  // Needs vod_id, start and end to be set, as copy_stretch does for its rows. A VOD without a
  // whole clip adds no marks and is no error.
  WQ_TRY(const auto whole, whole_clip_of_vod(db, *piece.vod_id));
  if (!whole) return {};
  WQ_TRY(const auto rows, list_clip_marks(db, *whole));
  for (const MarkRow& mark : rows)
    if (mark.kind != "cut" && mark.at >= *piece.start && mark.at < *piece.end) marks.push_back(mark);
  return {};
}

Result<CopiedItem> copy_stretch(LibraryDb& db, const Put& put) {
  WQ_TRY(const auto resolved, resolve_put_pieces(db, put));
  CopiedDoc doc;
  doc.title = resolved.first;
  // The kind decides how a paste treats the document: a clip goes into a timeline as one group, a
  // stretch as loose items.
  doc.kind = put.kind == Put::Kind::highlight ? CopiedDoc::Kind::clip : CopiedDoc::Kind::stretch;
  for (const RangePiece& piece : resolved.second) {
    // The duration may be unknown, in which case neither the start nor the end is held against it.
    WQ_TRY(const auto duration, vod_duration(db, piece.vod_id));
    double end = piece.end;
    if (!std::isfinite(piece.start) || !std::isfinite(end) || piece.start < 0 || end <= piece.start)
      return fail("A clip has to end after it starts.");
    if (duration && piece.start >= *duration) return fail("That's past the end of the video.");
    // The start is already known to lie before the duration, so the clamped piece still has a
    // length: 90 to 130 in a 120 s VOD becomes 90 to 120.
    if (duration && end > *duration) end = *duration;
    ContentItem row;
    row.vod_id = piece.vod_id;
    row.start = flicks_from_seconds(piece.start);
    row.end = flicks_from_seconds(end);
    row.title = piece.title;
    for (const auto& [from, to] : piece.struck)
      row.struck.emplace_back(flicks_from_seconds(from), flicks_from_seconds(to));
    doc.items.push_back(std::move(row));
  }
  // A span is cut out of an edit, so it takes the marks that edit shows between from and to; other
  // kinds look up marks piece by piece.
  if (put.kind == Put::Kind::span) {
    WQ_TRY(const auto tree, clip_item_tree(db, put.clip_id));
    WQ_TRY(doc.marks, marks_in_edit_range(db, put.clip_id, tree, put.from, put.to));
  } else {
    for (const ContentItem& row : doc.items) WQ_CHECK(add_vod_marks(db, row, doc.marks));
  }
  return CopiedItem{std::move(doc), std::nullopt};
}

}  // namespace

std::vector<std::filesystem::path> CopiedContent::held_files() const {
  std::vector<std::filesystem::path> files;
  for (const CopiedItem& item : docs)
    if (item.ready) files.push_back(item.ready->path);
  return files;
}

bool CopiedContent::is_cut(int64_t clip_id) const {
  return std::ranges::find(cut, clip_id) != cut.end();
}

void CopiedContent::note_cut(const std::vector<int64_t>& clip_ids) {
  // Checking against the growing list also drops repeats within clip_ids itself.
  for (int64_t id : clip_ids)
    if (!is_cut(id)) cut.push_back(id);
}

Result<CopiedItem> copy_put_item(LibraryDb& db, const Put& put) {
  if (put.kind == Put::Kind::clip) return copy_clip(db, put.clip_id);
  return copy_stretch(db, put);
}

Result<nlohmann::ordered_json> copy_summary(LibraryDb& db, const CopiedDoc& doc) {
  WQ_TRY(const double length, items_length(db, doc.items));
  const ContentItem* first = nullptr;
  int64_t pieces = 0;
  for (const ContentItem& item : doc.items) {
    // Items without a VOD, such as groups, are neither counted nor taken as the first piece.
    if (!item.vod_id) continue;
    if (!first) first = &item;
    ++pieces;
  }
  nlohmann::ordered_json summary = nlohmann::ordered_json::object();
  summary["kind"] = doc.kind == CopiedDoc::Kind::stretch ? "stretch" : "clip";
  summary["title"] = doc.title;
  // Set before the lookup so the key keeps its place after the title, as ordered_json keeps
  // insertion order; it stays null when there is no piece.
  summary["first"] = nullptr;
  if (first) {
    WQ_TRY(const auto vod, get_vod(db, *first->vod_id));
    // A missing start counts as 0. A missing end falls back to the VOD's duration, and to the
    // start when that is unknown too.
    const double start = first->start ? seconds_from_flicks(*first->start) : 0;
    double end = start;
    if (first->end)
      end = seconds_from_flicks(*first->end);
    else if (vod && vod->duration)
      end = *vod->duration;
    summary["first"] = nlohmann::ordered_json{
        {"vodId", *first->vod_id}, {"vodTitle", vod ? vod->title : ""}, {"start", start}, {"end", end}};
  }
  summary["pieces"] = pieces;
  summary["length"] = length;
  return summary;
}

}  // namespace wq
