#pragma once
// What every command that changes or removes clips does around its change,
// whichever subsystem holds it: the export encoding of the settings, the
// frame of one change of a document (its snapshot, the change in one
// transaction, the undo step, the re-render check), the re-render of a bar
// clip whose file no longer fits, and the end of a clip's removal after the
// transaction committed. The caller holds the library's write lock.

#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/base/events.h"
#include "core/clipboard/copied_content.h"
#include "core/clips/clip_encoding.h"
#include "core/clips/clip_record.h"
#include "core/clips/clip_removal.h"
#include "core/clips/revision_check.h"
#include "core/history/doc_snapshot.h"
#include "core/store/library_db.h"

namespace wq {

struct CoreState;

// The settings' export encoding, read now.
ClipEncoding export_encoding(const CoreState& core);

// The snapshot a change records as its before; none when it can't be taken.
std::optional<DocSnapshot> snapshot_before(LibraryDb& db, const Doc& doc);

// A bar clip opened as a document whose render no longer fits its content,
// the settings or its file goes back to waiting (stopping a run that makes
// it), is announced and queued once. Nothing for a VOD or an edit; errors
// are dropped.
void rerender_after_change(CoreState& core, EventSink& events, LibraryDb& db, const Doc& doc);

// What follows a committed change of `doc`: the undo step under `label` from
// `before`, then the re-render check.
void after_document_change(CoreState& core, EventSink& events, LibraryDb& db, const Doc& doc,
                           std::string_view label, std::optional<DocSnapshot> before);

// One change of `doc`: a snapshot of it for undo, `change` (no arguments,
// answers a Result) in one model transaction, then, when it succeeded, the
// undo step and the re-render check. The change's own result.
template <typename Change>
auto change_document(CoreState& core, EventSink& events, LibraryDb& db, const Doc& doc,
                     std::string_view label, Change&& change) -> std::invoke_result_t<Change> {
  auto before = snapshot_before(db, doc);
  auto changed = in_model_transaction(db, std::forward<Change>(change));
  if (changed) after_document_change(core, events, db, doc, label, std::move(before));
  return changed;
}

// After the commit that deleted the clip's row: it leaves the clips job (a
// run making it is stopped), its files and picture are deleted, and
// `clip-removed` tells the page.
void finish_clip_removal(CoreState& core, EventSink& events, const RemovedClip& removed);

// The clips a cut hid under the clipboard content that went and that are
// still hidden are removed for good, one by one; a failure is one line on
// standard error. The caller holds the library's write lock, not the
// clipboard's.
void drop_cut_clips(CoreState& core, EventSink& events, LibraryDb& db, const CopiedContent& old);

}  // namespace wq
