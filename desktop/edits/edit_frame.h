#pragma once
// What every edit command does around its work. A change runs under the
// library's write lock: a snapshot of the edit for undo, the change in one
// transaction, an undo step under the command's label, the re-render check
// of a bar clip, and the edit answer (which also sends the `edit` event).
// A VOD's whole clip is never an edit: changes to one are refused; a bar
// clip, which the edit view opens as an edit of its own, is changed here.

#include <cstdint>
#include <mutex>
#include <string_view>

#include "core/clips/clip_content.h"
#include "core/clips/revision_check.h"
#include "core/history/change_history.h"
#include "core/renders/edit_answer.h"
#include "core/store/row_reader.h"
#include "desktop/app_core/clip_changes.h"
#include "desktop/app_core/core_state.h"
#include "desktop/commands/command.h"

namespace wq {

// Where footage lies, with the download in progress when the program has one.
FootagePlaces edit_footage_places(const CommandContext& context, const CoreState& core);

// The edit answer of the edit or clip now, sending it as the `edit` event.
// The caller holds the write lock.
Result<EditAnswer> load_edit_json(const CommandContext& context, CoreState& core, int64_t clip_id);

// The edit or clip that holds the item: "That piece is gone." when none.
// Takes the write lock itself.
Result<int64_t> load_piece(CoreState& core, int64_t item_id);

// Runs `change` (LibraryDb& → Result<void>) on the edit as described above
// and answers the edit answer. What else a change makes, it keeps in its own
// captures; `committed` tells the caller that the change is in the library,
// so that what must follow a commit follows it even when the answer then
// fails to load.
template <typename Change>
Result<EditAnswer> change_edit(const CommandContext& context, CoreState& core, int64_t edit_id,
                               std::string_view label, bool& committed, Change change) {
  committed = false;
  std::lock_guard lock(core.library.mutex);
  LibraryDb& db = core.library.value;
  WQ_CHECK(check_edit_id(db, edit_id, EditIds::edits_and_bar_clips));
  WQ_CHECK(change_document(core, context.events(), db, Doc{Doc::Kind::edit, edit_id}, label,
                           [&] { return change(db); }));
  committed = true;
  return load_edit_json(context, core, edit_id);
}
template <typename Change>
Result<EditAnswer> change_edit(const CommandContext& context, CoreState& core, int64_t edit_id,
                               std::string_view label, Change change) {
  bool committed = false;
  return change_edit(context, core, edit_id, label, committed, std::move(change));
}

// The edit answer as the command's JSON answer.
Result<Answer> edit_answer(Result<EditAnswer> answer);

}  // namespace wq
