// undo and redo: the newest step of the document in view (or of one changed
// while it was in view) is put back, in one transaction under the library's
// write lock and the history's lock. A failure changes nothing and leaves the
// step where it was. After the commit the clips it removed go with their
// files, the clips it hid for the app clipboard are noted as cut, changed and
// new clips are queued, and `restored` tells the page.

#include <mutex>

#include "core/clips/clip_events.h"
#include "core/clips/clip_json.h"
#include "core/clips/revision_check.h"
#include "core/history/change_history.h"
#include "core/history/history_restore.h"
#include "core/store/row_reader.h"
#include "desktop/app_core/clip_changes.h"
#include "desktop/app_core/core_state.h"
#include "desktop/clipboard/clipboard_commands.h"
#include "desktop/commands/registry.h"

namespace wq {
namespace {

ClipboardFacts clipboard_facts(CoreState& core) {
  return core.clipboard.with([](const std::optional<CopiedContent>& content) {
    ClipboardFacts facts;
    if (content) facts = {content->held_files(), content->cut};
    return facts;
  });
}

// The work a committed restore leaves; the caller holds both locks.
void finish_restore(CoreState& core, EventSink& events, LibraryDb& db, const RestoreWork& work) {
  if (!work.hidden_as_cut.empty())
    core.clipboard.with([&](std::optional<CopiedContent>& content) {
      if (content) content->note_cut(work.hidden_as_cut);
    });
  for (const int64_t id : work.hidden_as_cut) emit_clip_by_id(events, db, id);
  for (const int64_t id : work.shown_again) emit_clip_by_id(events, db, id);
  for (const int64_t id : work.changed) {
    core.jobs.clips.stop_running(id);
    core.jobs.clips.queue_job_once(id);
    emit_clip_by_id(events, db, id);
  }
  for (const int64_t id : work.made) {
    core.jobs.clips.queue_job(id);
    emit_clip_by_id(events, db, id);
  }
  for (const RemovedClip& removed : work.removed) finish_clip_removal(core, events, removed);
}

Result<Answer> restore(CommandContext& context, HistoryDirection direction) {
  WQ_TRY(const Doc view, doc_from_json(context.args().json("view")));
  WQ_TRY(auto core, context.state<CoreState>());
  const ClipEncoding encoding = export_encoding(*core);
  std::lock_guard library_lock(core->library.mutex);
  LibraryDb& db = core->library.value;
  std::lock_guard history_lock(core->history.mutex);
  auto step = take_history_step(core->history, view, direction);
  if (!step) return Answer::null();
  const bool undo = direction == HistoryDirection::undo;
  const DocSnapshot& target = undo ? step->before : step->after;
  const DocSnapshot& left = undo ? step->after : step->before;
  const ClipboardFacts clipboard = clipboard_facts(*core);
  auto work = in_model_transaction(
      db, [&] { return restore_document(db, step->doc, left, target, clipboard, encoding); });
  if (!work) {
    put_back_history_step(core->history, std::move(*step), direction);
    return fail(std::move(work.error()));
  }
  const Doc doc = step->doc;
  const std::string label = step->label;
  const int64_t revision = document_revision(db, doc);
  file_restored_step(core->history, std::move(*step), direction, revision, work->id_map);
  finish_restore(*core, context.events(), db, *work);
  rerender_after_change(*core, context.events(), db, doc);
  nlohmann::ordered_json restored = doc_json(doc);
  restored["revision"] = revision;
  context.events().emit("restored", restored);
  return Answer::of(nlohmann::ordered_json{{"doc", doc_json(doc)}, {"label", label}, {"revision", revision}});
}

}  // namespace

void register_history_commands(CommandRegistry& registry) {
  registry.add("undo", [](CommandContext& context) { return restore(context, HistoryDirection::undo); });
  registry.add("redo", [](CommandContext& context) { return restore(context, HistoryDirection::redo); });
}

}  // namespace wq
