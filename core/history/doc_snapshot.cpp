/*
 * Reads a document's state from the library and decides whether two such states are equal. The
 * form says which fields count: a VOD has its timed marks, an edit its title, items and marks, and
 * both have the shown clips of their bar. The comparisons go pair by pair in list order, so the
 * same entries in another order make a different state.
 */
#include "core/history/doc_snapshot.h"

#include "core/clips/clip_rows.h"
#include "core/store/row_reader.h"

namespace wq {
namespace {

// The fields a snapshot keeps of a mark, the VOD and `at` aside (ids never count).
template <typename Position>
bool same_mark_fields(const BasicMarkRow<Position>& a, const BasicMarkRow<Position>& b) {
  // record_history drops a step whose two sides compare equal, so a change to a mark field missing
  // here would, on its own, leave no undo step.
  return a.at == b.at && a.kind == b.kind && a.text == b.text && a.end_at == b.end_at &&
         a.source == b.source && a.people == b.people && a.category == b.category && a.note == b.note &&
         a.icon == b.icon && a.imported_as == b.imported_as;
}

bool same_mark_list(const std::vector<MarkRow>& a, const std::vector<MarkRow>& b) {
  if (a.size() != b.size()) return false;
  // The marks of one clip can lie in different VODs, so the VOD is compared along with the
  // position.
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].vod_id != b[i].vod_id || !same_mark_fields(a[i], b[i])) return false;
  return true;
}

bool same_mark_list_timed(const std::vector<VodMarkRow>& a, const std::vector<VodMarkRow>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!same_mark_fields(a[i], b[i])) return false;
  return true;
}

bool same_bar_clips(const std::vector<BarClipSnapshot>& a, const std::vector<BarClipSnapshot>& b) {
  if (a.size() != b.size()) return false;
  // Ids count here, so bars 1, 2 and 2, 1 differ even when the clips' contents are alike, and a
  // pure reorder is a change.
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].id != b[i].id || a[i].content.title != b[i].content.title ||
        !same_pieces(a[i].content.items, b[i].content.items) ||
        !same_mark_list(a[i].content.marks, b[i].content.marks) || a[i].title != b[i].title)
      return false;
  return true;
}

Result<std::vector<BarClipSnapshot>> bar_clip_snapshots(LibraryDb& db, const std::vector<ClipRecord>& clips) {
  std::vector<BarClipSnapshot> snapshots;
  for (const ClipRecord& clip : clips) {
    // Hidden clips are left out, which makes hiding a clip look like its removal from the bar.
    if (!clip.shown) continue;
    WQ_TRY(auto content, read_clip_content(db, clip.id));
    if (!content) continue;
    // Copied before the content is moved: the braces below are evaluated left to right, so the
    // title would be read too late there.
    std::string title = content->title;
    snapshots.push_back({clip.id, std::move(*content), std::move(title)});
  }
  return snapshots;
}

}  // namespace

bool same_pieces(const std::vector<ContentItem>& a, const std::vector<ContentItem>& b) {
  return a == b;
}

bool same_tree_and_marks(const ClipContent& a, const ClipContent& b) {
  // Ids and titles are left out on purpose of the callers in the bar plan, which find clips remade
  // under new ids this way and tell a rename from a changed clip.
  return same_pieces(a.items, b.items) && same_mark_list(a.marks, b.marks);
}

Result<std::vector<BarClipSnapshot>> snapshot_bar(LibraryDb& db, const Doc& doc) {
  WQ_TRY(const auto clips,
         doc.kind == Doc::Kind::vod ? list_vod_bar_clips(db, doc.id) : list_bar_clips(db, doc.id));
  return bar_clip_snapshots(db, clips);
}

Result<std::optional<DocSnapshot>> snapshot_clip(LibraryDb& db, const Doc& doc) {
  DocSnapshot snapshot;
  if (doc.kind == Doc::Kind::vod) {
    snapshot.form = DocSnapshot::Form::vod;
    WQ_TRY(snapshot.marks, list_vod_marks(db, doc.id));
    WQ_TRY(const auto clips, list_vod_bar_clips(db, doc.id));
    WQ_TRY(snapshot.bar_clips, bar_clip_snapshots(db, clips));
    return std::optional(std::move(snapshot));
  }
  snapshot.form = DocSnapshot::Form::clip;
  WQ_TRY(auto content, read_clip_content(db, doc.id));
  // A clip that is gone is a success without a snapshot, which callers can tell from a failed
  // read.
  if (!content) return std::optional<DocSnapshot>();
  snapshot.content = std::move(*content);
  WQ_TRY(const auto clips, list_bar_clips(db, doc.id));
  WQ_TRY(snapshot.bar_clips, bar_clip_snapshots(db, clips));
  return std::optional(std::move(snapshot));
}

bool same_doc_state(const DocSnapshot& a, const DocSnapshot& b) {
  if (a.form != b.form) return false;
  if (a.form == DocSnapshot::Form::vod)
    return same_mark_list_timed(a.marks, b.marks) && same_bar_clips(a.bar_clips, b.bar_clips);
  return a.content.title == b.content.title && same_pieces(a.content.items, b.content.items) &&
         same_mark_list(a.content.marks, b.content.marks) && same_bar_clips(a.bar_clips, b.bar_clips);
}

}  // namespace wq
