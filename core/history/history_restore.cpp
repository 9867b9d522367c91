/*
 * Takes a document from the state a step leaves to its target by writing library rows: first its
 * own marks or content, then the planned bar changes one by one, then the bar's order. The steps
 * share one `Restore` object: `cut` follows hides and removals so that a later action sees what an
 * earlier one did, and `work` gathers what waits for the commit. The first error ends the run and
 * drops `work`, leaving the rows already written to the caller's rollback.
 */
#include "core/history/history_restore.h"

#include <algorithm>

#include "core/bars/bar_clips.h"
#include "core/clips/clip_content.h"
#include "core/clips/clip_rows.h"
#include "core/clips/edit_state.h"
#include "core/clips/revision_check.h"
#include "core/history/bar_plan.h"
#include "core/marks/clip_marks.h"
#include "core/store/paths.h"
#include "core/store/row_reader.h"

namespace wq {
namespace {

constexpr const char* CLIP_GONE = "That clip is gone.";
constexpr const char* VOD_GONE = "That VOD is gone.";

// The two wrappers differ in nothing but their marks, so `same_doc_state` answers for the marks
// alone.
bool same_marks(const std::vector<VodMarkRow>& a, const std::vector<VodMarkRow>& b) {
  DocSnapshot x, y;
  x.marks = a;
  y.marks = b;
  return same_doc_state(x, y);
}

struct Restore {
  LibraryDb& db;
  const Doc& doc;
  const ClipboardFacts& clipboard;
  const ClipEncoding& encoding;
  std::vector<int64_t> cut;  // the clipboard's cut clips as this restore leaves them
  RestoreWork work;

  bool is_cut(int64_t id) const { return std::ranges::find(cut, id) != cut.end(); }

  // An edit owns its bar itself; a VOD's bar hangs on its whole clip, and without one there is
  // nothing to add a clip to.
  Result<int64_t> bar_owner() {
    if (doc.kind == Doc::Kind::edit) return doc.id;
    WQ_TRY(const auto whole, whole_clip_of_vod(db, doc.id));
    if (!whole) return fail(VOD_GONE);
    return *whole;
  }

  // A shown, ready clip whose file the clipboard holds is only hidden, which keeps its row for
  // `bring_back`. Otherwise the row goes, and its id must leave `cut` too, as it can no longer be
  // shown again.
  Result<void> remove(int64_t id) {
    WQ_TRY(const auto clip, get_clip(db, id));
    if (clip && clip->shown && clip->file_path && clip->status == RenderStatus::ready &&
        holds_file(clipboard.held_files, *clip->file_path)) {
      WQ_CHECK(hide_bar_clip(db, id));
      if (!is_cut(id)) cut.push_back(id);
      work.hidden_as_cut.push_back(id);
      return {};
    }
    WQ_TRY(RemovedClip removed, remove_clip_row(db, id));
    std::erase(cut, id);
    work.removed.push_back(std::move(removed));
    return {};
  }

  // A clip with a `bar` belongs to that document alone; one without falls back to its VOD, so an
  // edit doesn't claim it.
  bool belongs(const ClipRecord& clip) const {
    if (clip.bar) return *clip.bar == doc;
    return doc.kind == Doc::Kind::vod && clip.vod_id == doc.id;
  }

  // False is not an error: it tells `recreate` to make a new clip. The hidden row is reused only
  // if it is of this document, still in `cut`, and its items and marks equal the snapshot's.
  Result<bool> bring_back(const BarClipSnapshot& target) {
    WQ_TRY(const auto clip, get_clip(db, target.id));
    if (!clip || clip->shown || !belongs(*clip)) return false;
    WQ_TRY(const auto content, read_clip_content(db, target.id));
    if (!content || !same_tree_and_marks(*content, target.content) || !is_cut(target.id)) return false;
    WQ_CHECK(show_bar_clip(db, target.id));
    work.shown_again.push_back(target.id);
    return true;
  }

  // A clip brought back keeps its id and needs no mapping. One made anew gets another: if snapshot
  // clip 12 becomes 40, `id_map` gains (12, 40).
  Result<void> recreate(const BarClipSnapshot& target) {
    WQ_TRY(const bool back, bring_back(target));
    if (back) return {};
    WQ_TRY(const int64_t owner, bar_owner());
    ClipContent content = target.content;
    content.title = target.title;
    WQ_TRY(const int64_t made, add_bar_clip_with_content(db, owner, content));
    work.made.push_back(made);
    work.id_map.emplace_back(target.id, made);
    return {};
  }

  Result<void> carry_out(const BarAction& action) {
    switch (action.kind) {
      case BarAction::Kind::replace: {
        ClipContent content = action.target.content;
        content.title = action.target.title;
        WQ_CHECK(restore_clip_content(db, action.clip, content, encoding));
        work.changed.push_back(action.clip);
        return {};
      }
      case BarAction::Kind::retitle:
        return set_clip_title(db, action.clip, action.title);
      case BarAction::Kind::remove:
        return remove(action.clip);
      case BarAction::Kind::recreate:
        return recreate(action.target);
    }
    return {};
  }

  // Reads the bar again because the actions have hidden, removed or added clips since the plan was
  // made.
  Result<void> order(int64_t owner, const std::vector<BarClipSnapshot>& target) {
    WQ_TRY(const auto current, snapshot_bar(db, doc));
    const auto order = target_bar_order(target, current);
    if (!order) return {};
    return with_revision_check(db, owner, std::nullopt, [&] { return set_bar_order(db, *order); });
  }

  Result<void> run(const DocSnapshot& left, const DocSnapshot& target) {
    if (doc.kind == Doc::Kind::vod) {
      if (!same_marks(left.marks, target.marks)) WQ_CHECK(replace_vod_marks(db, doc.id, target.marks));
    } else {
      // `same_tree_and_marks` leaves the title out, so it is compared separately; otherwise a
      // change of title alone would not be restored.
      const bool same =
          left.content.title == target.content.title && same_tree_and_marks(left.content, target.content);
      // The document's own render stays as it was: an edit left waiting
      // would hide its file with nothing queued to make another, and a bar
      // clip opened as the document is judged by the re-render check after
      // the restore.
      if (!same) WQ_CHECK(replace_clip_content(db, doc.id, target.content));
    }
    // Read once, before the first action, so the whole plan rests on one state of the bar.
    WQ_TRY(const auto current, snapshot_bar(db, doc));
    for (const BarAction& action : plan_bar_changes(left.bar_clips, target.bar_clips, current))
      WQ_CHECK(carry_out(action));
    if (doc.kind == Doc::Kind::vod) {
      WQ_TRY(const auto whole, whole_clip_of_vod(db, doc.id));
      if (!whole) return {};
      return order(*whole, target.bar_clips);
    }
    return order(doc.id, target.bar_clips);
  }
};

}  // namespace

bool holds_file(const std::vector<std::filesystem::path>& held, const std::filesystem::path& file) {
  const auto parts = path_components(file);
  return std::ranges::any_of(
      held, [&](const std::filesystem::path& each) { return path_components(each) == parts; });
}

Result<RestoreWork> restore_document(LibraryDb& db, const Doc& doc, const DocSnapshot& left,
                                     const DocSnapshot& target, const ClipboardFacts& clipboard,
                                     const ClipEncoding& encoding) {
  Restore restore{db, doc, clipboard, encoding, clipboard.cut, {}};
  WQ_CHECK(restore.run(left, target));
  return std::move(restore.work);
}

Result<void> restore_clip_content(LibraryDb& db, int64_t clip_id, const ClipContent& content,
                                  const ClipEncoding& encoding) {
  return in_model_transaction(db, [&]() -> Result<void> {
    // The content goes in first because the edit state is then judged against it. The transaction
    // keeps the new content from being stored without the status that fits it.
    WQ_CHECK(replace_clip_content(db, clip_id, content));
    WQ_TRY(const auto state, load_edit_state(db, clip_id, encoding));
    if (!state || state->current) return {};
    return set_render_status(db, clip_id, RenderStatus::waiting, std::nullopt, std::nullopt, std::nullopt);
  });
}

}  // namespace wq
