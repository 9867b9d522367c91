// render_edit_now, stop_render and show_edit: an edit's render asked for at
// once (behind the run in progress), taken back out of the clips job, and
// its file handed out under the edit's title and shown in the file manager.

#include <filesystem>
#include <mutex>

#include "core/base/file_facts.h"
#include "core/clips/clip_content.h"
#include "core/clips/clip_events.h"
#include "core/clips/clip_handout.h"
#include "core/clips/render_rows.h"
#include "core/renders/clip_export.h"
#include "core/store/paths.h"
#include "desktop/commands/registry.h"
#include "desktop/edits/edit_commands.h"
#include "desktop/edits/edit_frame.h"

namespace wq {
namespace fs = std::filesystem;

namespace {

// Sets the render's status with its error cleared and tells the page.
Result<void> set_and_announce(CommandContext& context, CoreState& core, int64_t id, RenderStatus status) {
  std::lock_guard lock(core.library.mutex);
  LibraryDb& db = core.library.value;
  WQ_CHECK(set_render_status(db, id, status, std::nullopt, std::nullopt, std::nullopt));
  announce_edit_and_clip(context.events(), db, id, export_encoding(core));
  return {};
}

Result<Answer> render_edit_now(CommandContext& context) {
  WQ_TRY(auto core, context.state<CoreState>());
  const int64_t id = context.args().get<int64_t>("id");
  // A VOD's whole clip would be the whole VOD encoded again.
  WQ_CHECK(
      core->library.with([&](LibraryDb& db) { return check_edit_id(db, id, EditIds::edits_and_bar_clips); }));
  if (core->jobs.clips.is_waiting(id)) return Answer::null();
  WQ_CHECK(set_and_announce(context, *core, id, RenderStatus::cutting));
  core->jobs.clips.queue_job_once(id);
  return Answer::null();
}

Result<Answer> stop_render(CommandContext& context) {
  WQ_TRY(auto core, context.state<CoreState>());
  const int64_t id = context.args().get<int64_t>("id");
  WQ_CHECK(
      core->library.with([&](LibraryDb& db) { return check_edit_id(db, id, EditIds::edits_and_bar_clips); }));
  WQ_TRY(const auto bar, core->library.with([&](LibraryDb& db) { return is_bar_clip(db, id); }));
  // A bar clip stops as the job list's cancel stops it and settles in error
  // "Canceled", which its bar offers to make again: a stopped cut records
  // nothing itself, and a clip left waiting has nothing to start it again.
  if (bar.value_or(false)) {
    core->jobs.cancel_clip(id);
    return Answer::null();
  }
  // A run in progress ends on its own and records what it left.
  if (core->jobs.clips.remove_waiting(id).empty()) {
    core->jobs.clips.stop_running(id);
    return Answer::null();
  }
  WQ_CHECK(set_and_announce(context, *core, id, RenderStatus::waiting));
  return Answer::null();
}

Result<Answer> show_edit(CommandContext& context) {
  WQ_TRY(auto core, context.state<CoreState>());
  const int64_t id = context.args().get<int64_t>("id");
  WQ_TRY(const fs::path file, rendered_edit_file(*core, id));
  mark_handed_out(*core, id, file);
  const ShellHooks* shell = context.env().shell;
  if (!shell || !shell->reveal_item) return fail("No file manager can be asked to show the edit.");
  WQ_CHECK(shell->reveal_item(file));
  return Answer::null();
}

}  // namespace

Result<fs::path> rendered_edit_file(CoreState& core, int64_t id) {
  std::lock_guard lock(core.library.mutex);
  LibraryDb& db = core.library.value;
  const ClipEncoding encoding = export_encoding(core);
  WQ_CHECK(check_edit_id(db, id, EditIds::edits_and_bar_clips));
  WQ_TRY(const auto edit, load_edit_state(db, id, encoding));
  if (!edit) return fail("That edit is gone.");
  if (!edit->file_path || !is_existing_file(*edit->file_path)) return fail("This edit isn't rendered yet.");
  const std::string name = clip_handout_name(db, is_mov_codec(encoding.codec), id);
  return hand_out_clip_file(core.paths.root, id, *edit->file_path, name);
}

bool in_edit_folder(const CoreState& core, int64_t id, const fs::path& file) {
  return folder_contains(file, clip_dir(core.paths.root, id));
}

void mark_handed_out(CoreState& core, int64_t id, const fs::path& file) {
  std::lock_guard lock(core.library.mutex);
  LibraryDb& db = core.library.value;
  // A failed level update never fails a show or a drag.
  if (in_edit_folder(core, id, file))
    (void)mark_render_handed_out(db, id);
  else
    (void)hand_out_render(db, id);
}

void register_edit_render_commands(CommandRegistry& registry) {
  registry.add("render_edit_now", render_edit_now);
  registry.add("stop_render", stop_render);
  registry.add("show_edit", show_edit);
}

}  // namespace wq
