// set_view: which document the user is looking at. The history notes it for
// the steps recorded meanwhile, and the storyboards of what is in view (an
// edit's VODs in play order) go to the front of their queue.

#include <algorithm>
#include <mutex>

#include "core/clips/clip_json.h"
#include "core/clips/clip_rows.h"
#include "core/history/change_history.h"
#include "desktop/app_core/core_state.h"
#include "desktop/clips/clip_commands.h"
#include "desktop/commands/registry.h"

namespace wq {
namespace {

std::vector<int64_t> vods_in_play_order(CoreState& core, int64_t edit_id) {
  auto pieces = core.library.with([&](LibraryDb& db) { return clip_item_tree(db, edit_id); });
  std::vector<int64_t> vods;
  if (!pieces) return vods;
  for (const TreePiece& piece : *pieces)
    if (std::ranges::find(vods, piece.vod_id) == vods.end()) vods.push_back(piece.vod_id);
  return vods;
}

Result<Answer> set_view(CommandContext& context) {
  std::optional<Doc> view;
  if (context.args().has("view")) {
    auto read = doc_from_json(context.args().json("view"));
    if (!read) return fail(std::move(read.error()));
    view = *read;
  }
  auto core = context.state<CoreState>();
  if (!core) return fail(core.error());
  set_history_view((*core)->history, view);
  if (!view) return Answer::null();
  std::vector<int64_t> vods{view->id};
  if (view->kind == Doc::Kind::edit) vods = vods_in_play_order(**core, view->id);
  for (auto vod = vods.rbegin(); vod != vods.rend(); ++vod) (*core)->jobs.storyboards.queue_job_first(*vod);
  return Answer::null();
}

}  // namespace

void register_view_commands(CommandRegistry& registry) {
  registry.add("set_view", set_view);
}

}  // namespace wq
