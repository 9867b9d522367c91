// show_clip: the clip's render handed out under a readable name in the clip's
// folder (or, when that fails, the render itself), its hand-out level raised,
// and the file shown in the file manager once the library's lock is released.
// clips_folder: where the clips' files and their hand-outs are kept, the home
// written "~", for the page's sentences about them.

#include <filesystem>
#include <mutex>

#include "core/base/file_facts.h"
#include "core/clips/clip_handout.h"
#include "core/clips/clip_rows.h"
#include "core/clips/render_rows.h"
#include "core/renders/clip_export.h"
#include "core/store/paths.h"
#include "core/store/row_reader.h"
#include "desktop/app_core/clip_changes.h"
#include "desktop/app_core/core_state.h"
#include "desktop/clips/clip_commands.h"
#include "desktop/commands/registry.h"

namespace wq {
namespace fs = std::filesystem;

namespace {

Result<Answer> show_clip(CommandContext& context) {
  WQ_TRY(auto core, context.state<CoreState>());
  const int64_t id = context.args().get<int64_t>("id");
  fs::path handed;
  {
    std::lock_guard lock(core->library.mutex);
    LibraryDb& db = core->library.value;
    WQ_TRY(const auto clip, get_bar_clip(db, id));
    if (!clip || !clip->file_path || !is_existing_file(*clip->file_path))
      return fail("That clip's file isn't made yet.");
    const bool mov = is_mov_codec(export_encoding(*core).codec);
    const std::string name = clip_handout_name(db, mov, id);
    handed = hand_out_clip_file(core->paths.root, id, *clip->file_path, name);
    if (folder_contains(handed, clip_dir(core->paths.root, id)))
      WQ_CHECK(mark_render_handed_out(db, id));
    else
      WQ_CHECK(hand_out_render(db, id));
  }
  const ShellHooks* shell = context.env().shell;
  if (!shell || !shell->reveal_item) return fail("No file manager can be asked to show the clip.");
  WQ_CHECK(shell->reveal_item(handed));
  return Answer::null();
}

Result<Answer> clips_folder(CommandContext& context) {
  WQ_TRY(auto core, context.state<CoreState>());
  return Answer::of(home_relative_path(clips_dir(core->paths.root)));
}

}  // namespace

void register_clip_handout_commands(CommandRegistry& registry) {
  registry.add("show_clip", show_clip);
  registry.add("clips_folder", clips_folder);
}

}  // namespace wq
