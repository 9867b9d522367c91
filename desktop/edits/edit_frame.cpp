/*
 * Builds the pieces that edit commands share: the footage places go into the edit answer, which is
 * announced as an event and then turned into JSON. Errors pass through each step unchanged.
 */
#include "desktop/edits/edit_frame.h"

#include "core/clips/clip_events.h"
#include "core/clips/clip_json.h"
#include "core/footage/footage_download.h"

namespace wq {

FootagePlaces edit_footage_places(const CommandContext& context, const CoreState& core) {
  // The default finds no download, so `running` can be called even without a FootageSlot.
  std::function<std::optional<RunningFootage>()> running = [] { return std::optional<RunningFootage>(); };
  // Captured by value because the function outlives this call's local `slot`.
  if (auto slot = context.state<FootageSlot>()) running = [slot = *slot] { return slot->running(); };
  return FootagePlaces{core.paths.root, core.media.base_url, core.media.footage_token, std::move(running)};
}

Result<EditAnswer> load_edit_json(const CommandContext& context, CoreState& core, int64_t clip_id) {
  const ClipEncoding encoding = export_encoding(core);
  WQ_TRY(EditAnswer answer,
         load_edit_answer(edit_footage_places(context, core), core.library.value, clip_id, encoding));
  // Reached only once the answer has loaded, so a failed load sends no event.
  context.events().emit("edit", edit_record_json(answer.edit));
  return answer;
}

Result<int64_t> load_piece(CoreState& core, int64_t item_id) {
  std::lock_guard lock(core.library.mutex);
  WQ_TRY(const auto clip, item_clip_id(core.library.value, item_id));
  if (!clip) return fail("That piece is gone.");
  return *clip;
}

Result<Answer> edit_answer(Result<EditAnswer> answer) {
  if (!answer) return fail(std::move(answer.error()));
  return Answer::of(edit_answer_json(*answer));
}

}  // namespace wq
