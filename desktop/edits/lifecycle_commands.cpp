// create_edit, list_edits, get_edit, rename_edit and delete_edit. A new edit
// takes the smallest "Edit {n}" no edit is titled and stands first in the
// library order; a deleted edit takes its bar clips with it, loses its undo
// history, and its files go only once the rows are committed and the lock is
// released.

#include <mutex>
#include <set>
#include <string>

#include "core/base/white_space.h"
#include "core/clips/clip_files.h"
#include "core/clips/clip_json.h"
#include "core/edits/edit_removal.h"
#include "core/vods/new_clip_row.h"
#include "desktop/app_core/db_blocking.h"
#include "desktop/commands/registry.h"
#include "desktop/edits/edit_commands.h"
#include "desktop/edits/edit_frame.h"

namespace wq {

namespace {

// The library lock is held from listing the titles to loading the new row, so no other holder of
// the lock can take the chosen title in between. The answer is built from the stored row, read
// back after the transaction.
Result<Answer> create_edit(CommandContext& context) {
  WQ_TRY(auto core, context.state<CoreState>());
  std::lock_guard lock(core->library.mutex);
  LibraryDb& db = core->library.value;
  const ClipEncoding encoding = export_encoding(*core);
  WQ_TRY(const auto edits, list_edit_states(db, encoding));
  const std::string title = first_free_edit_title(edits);
  WQ_TRY(const int64_t id,
         in_model_transaction(db, [&] { return new_clip_row(db.conn, title, std::nullopt); }));
  WQ_TRY(const auto edit, load_edit_state(db, id, encoding));
  if (!edit) return fail("That edit is gone.");
  return Answer::of(edit_record_json(*edit));
}

Result<Answer> list_edits(CommandContext& context) {
  WQ_TRY(auto core, context.state<CoreState>());
  const ClipEncoding encoding = export_encoding(*core);
  WQ_TRY(const auto edits,
         db_blocking(context, [&](LibraryDb& db) { return list_edit_states(db, encoding); }));
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const EditRecord& edit : edits) out.push_back(edit_record_json(edit));
  return Answer::of(std::move(out));
}

Result<Answer> get_edit(CommandContext& context) {
  WQ_TRY(auto core, context.state<CoreState>());
  const int64_t id = context.args().get<int64_t>("id");
  std::lock_guard lock(core->library.mutex);
  // The check and the load share one hold of the lock, so the id cannot be deleted between them.
  WQ_CHECK(check_edit_id(core->library.value, id, EditIds::edits_and_bar_clips));
  return edit_answer(load_edit_json(context, *core, id));
}

Result<Answer> rename_edit(CommandContext& context) {
  // A title that tidies down to nothing is refused here, before any state is touched.
  const auto title = tidy_text(context.args().get<std::string>("title"));
  if (!title) return fail("An edit needs a name.");
  WQ_TRY(auto core, context.state<CoreState>());
  const int64_t id = context.args().get<int64_t>("id");
  return edit_answer(change_edit(context, *core, id, "Edit renamed",
                                 [&](LibraryDb& db) { return set_clip_title(db, id, *title); }));
}

// The rows go first, in one transaction, and if that fails the early return leaves jobs, history
// and files as they were.
Result<Answer> delete_edit(CommandContext& context) {
  WQ_TRY(auto core, context.state<CoreState>());
  const int64_t id = context.args().get<int64_t>("id");
  // Declared outside the locked block because the file removal below still needs it after the lock
  // is released.
  RemovedEdit removed;
  {
    std::lock_guard lock(core->library.mutex);
    LibraryDb& db = core->library.value;
    WQ_TRY(removed, in_model_transaction(db, [&] { return delete_edit_rows(db, id); }));
    // Reached only after the commit, with the lock still held.
    for (const RemovedClip& clip : removed.bar) core->jobs.clips.stop_running(clip.id);
    forget_history(core->history, Doc{Doc::Kind::edit, id});
  }
  // The edit's own render may be waiting or running, so it is both taken off the queue and told to
  // stop before its files are deleted.
  core->jobs.clips.unqueue_and_stop(id);
  delete_clip_files(core->paths.root, id, removed.edit.file, removed.edit.handed_out);
  for (const RemovedClip& clip : removed.bar) finish_clip_removal(*core, context.events(), clip);
  context.events().emit("edit-removed", id);
  return Answer::null();
}

}  // namespace

// Compares whole titles exactly. With "Edit 1" and "Edit 3" taken it gives "Edit 2", and with no
// edits it gives "Edit 1". The loop needs no upper limit: k edits can block at most k numbers, so
// it ends by n = k + 1.
std::string first_free_edit_title(const std::vector<EditRecord>& edits) {
  std::set<std::string> taken;
  for (const EditRecord& edit : edits) taken.insert(edit.title);
  for (int64_t n = 1;; ++n) {
    std::string title = "Edit " + std::to_string(n);
    if (!taken.contains(title)) return title;
  }
}

void register_edit_lifecycle_commands(CommandRegistry& registry) {
  registry.add("create_edit", create_edit);
  registry.add("list_edits", list_edits);
  registry.add("get_edit", get_edit);
  registry.add("rename_edit", rename_edit);
  registry.add("delete_edit", delete_edit);
}

}  // namespace wq
