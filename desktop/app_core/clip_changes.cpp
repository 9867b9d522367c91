/*
 * Keeps a clip's undo history, render, files and clipboard entry in step with its database row.
 * After a change the undo step is recorded first, then a bar clip whose render no longer fits is
 * queued again. After a removal the clip leaves the clipboard and the clips job before its files
 * are deleted and the page is told.
 */
#include "desktop/app_core/clip_changes.h"

#include <cstdio>

#include "core/base/file_facts.h"
#include "core/clips/clip_content.h"
#include "core/clips/clip_events.h"
#include "core/clips/clip_files.h"
#include "core/clips/clip_rows.h"
#include "core/clips/edit_state.h"
#include "core/clips/revision_check.h"
#include "core/history/change_history.h"
#include "core/renders/clip_export.h"
#include "core/store/paths.h"
#include "desktop/app_core/core_state.h"

namespace wq {

ClipEncoding export_encoding(const CoreState& core) {
  return clip_encoding_setting(settings_path(core.paths.app_data_dir));
}

std::optional<DocSnapshot> snapshot_before(LibraryDb& db, const Doc& doc) {
  auto snapshot = snapshot_clip(db, doc);
  if (!snapshot) return std::nullopt;
  return std::move(*snapshot);
}

void rerender_after_change(CoreState& core, EventSink& events, LibraryDb& db, const Doc& doc) {
  if (doc.kind == Doc::Kind::vod) return;
  auto bar = is_bar_clip(db, doc.id);
  // Stops on a failed lookup, on no value and on a clip that is not on a bar.
  if (!bar || !*bar || !**bar) return;
  const ClipEncoding encoding = export_encoding(core);
  auto state = load_edit_state(db, doc.id, encoding);
  if (state && *state) {
    const EditRecord& render = **state;
    // A ready, current render still counts as outdated when its file has gone from disk.
    if (render.current && render.status == RenderStatus::ready && render.file_path &&
        is_existing_file(*render.file_path))
      return;
  }
  // The old run is stopped before the status changes, and the clip is queued only once waiting is
  // stored.
  core.jobs.clips.stop_running(doc.id);
  if (!set_render_status(db, doc.id, RenderStatus::waiting, std::nullopt, std::nullopt, std::nullopt)) return;
  announce_edit_and_clip(events, db, doc.id, encoding);
  core.jobs.clips.queue_job_once(doc.id);
}

void after_document_change(CoreState& core, EventSink& events, LibraryDb& db, const Doc& doc,
                           std::string_view label, std::optional<DocSnapshot> before) {
  record_history(core.history, db, doc, label, std::move(before));
  rerender_after_change(core, events, db, doc);
}

void finish_clip_removal(CoreState& core, EventSink& events, const RemovedClip& removed) {
  core.clipboard.with([&](std::optional<CopiedContent>& content) {
    if (content) std::erase(content->cut, removed.id);
  });
  // Unqueued and stopped first, so that no job is left to make the files deleted next.
  core.jobs.clips.unqueue_and_stop(removed.id);
  delete_clip_files(core.paths.root, removed.id, removed.file, removed.handed_out);
  std::error_code ignored;
  std::filesystem::remove(clip_thumb_path(core.paths.root, removed.id), ignored);
  events.emit("clip-removed", removed.id);
}

}  // namespace wq

namespace wq {

void drop_cut_clips(CoreState& core, EventSink& events, LibraryDb& db, const CopiedContent& old) {
  // `old` must not be the live clipboard content: finish_clip_removal takes the clipboard's lock
  // and erases the id from its cut list during this loop.
  for (const int64_t id : old.cut) {
    auto clip = get_clip(db, id);
    if (!clip || !*clip || (*clip)->shown) continue;
    // Each clip has its own transaction, so one failure leaves the others' removal intact.
    auto removed = in_model_transaction(db, [&] { return remove_clip_row(db, id); });
    if (!removed) {
      std::fprintf(stderr, "clip %lld, cut and not pasted: %s\n", static_cast<long long>(id),
                   removed.error().text().c_str());
      continue;
    }
    finish_clip_removal(core, events, *removed);
  }
}

}  // namespace wq
