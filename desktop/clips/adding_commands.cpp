// add_clip, add_piece_clip, add_clips, add_piece_clips, add_edit_clip and
// add_edit_clips: under the write lock, one transaction puts every range's
// clip on the bar (or none on a failure) and records one undo step; the
// clips to make are queued after the lock is released, so the clips job
// finds the committed rows.

#include <mutex>
#include <ranges>

#include "core/bars/range_clips.h"
#include "core/clips/clip_json.h"
#include "core/clips/revision_check.h"
#include "core/history/change_history.h"
#include "core/store/row_reader.h"
#include "core/vods/vod_rows.h"
#include "desktop/app_core/clip_changes.h"
#include "desktop/app_core/core_state.h"
#include "desktop/clips/clip_commands.h"
#include "desktop/commands/registry.h"

namespace wq {
namespace {

std::string_view added_label(size_t ranges) {
  return ranges == 1 ? "Clip added" : "Clips added";
}

// Shown clips join the back of the queue in range order; hidden working
// clips go to its front, the first range's first.
void queue_clips(JobBoard& jobs, const std::vector<int64_t>& ids, bool shown) {
  if (shown) {
    for (int64_t id : ids) jobs.clips.queue_job(id);
  } else {
    for (int64_t id : ids | std::views::reverse) jobs.clips.queue_job_first(id);
  }
}

Result<std::vector<ClipRecord>> clip_vod_ranges(CommandContext& context, int64_t vod_id,
                                                const std::vector<SecondsPair>& ranges, bool shown, bool piece) {
  WQ_TRY(auto core, context.state<CoreState>());
  const ClipEncoding wanted = export_encoding(*core);
  RangeClips added;
  {
    std::lock_guard lock(core->library.mutex);
    LibraryDb& db = core->library.value;
    WQ_TRY(const auto vod, get_vod(db, vod_id));
    if (!vod) return fail("That VOD is gone.");
    WQ_TRY(added, change_document(*core, context.events(), db, Doc{Doc::Kind::vod, vod_id},
                                  added_label(ranges.size()),
                                  [&] { return insert_clips(db, vod_id, ranges, shown, piece, wanted); }));
  }
  queue_clips(core->jobs, added.to_queue, shown);
  return std::move(added.clips);
}

Result<std::vector<ClipRecord>> clip_edit_ranges(CommandContext& context, int64_t edit_id,
                                                 const std::vector<SecondsPair>& ranges, bool shown) {
  WQ_TRY(auto core, context.state<CoreState>());
  const ClipEncoding wanted = export_encoding(*core);
  RangeClips added;
  {
    std::lock_guard lock(core->library.mutex);
    LibraryDb& db = core->library.value;
    // A bar clip opened in the editor shows no bar of its own: only the
    // hidden clips a carry out of it makes lie on one.
    WQ_CHECK(check_edit_id(db, edit_id, shown ? EditIds::edits : EditIds::edits_and_bar_clips));
    WQ_TRY(added, change_document(*core, context.events(), db, Doc{Doc::Kind::edit, edit_id},
                                  added_label(ranges.size()),
                                  [&] { return insert_edit_clips(db, edit_id, ranges, shown, wanted); }));
  }
  queue_clips(core->jobs, added.to_queue, shown);
  return std::move(added.clips);
}

Result<Answer> one_clip(Result<std::vector<ClipRecord>> clips) {
  if (!clips) return fail(std::move(clips.error()));
  if (clips->empty()) return fail("That clip is gone.");
  return Answer::of(clip_record_json(clips->front()));
}

Result<Answer> all_clips(Result<std::vector<ClipRecord>> clips) {
  if (!clips) return fail(std::move(clips.error()));
  return Answer::of(clip_records_json(*clips));
}

Result<Answer> add_vod_clip(CommandContext& context, bool piece) {
  const Args& args = context.args();
  const SecondsPair range{args.get<double>("start"), args.get<double>("end")};
  return one_clip(clip_vod_ranges(context, args.get<int64_t>("vodId"), {range},
                                  args.optional<bool>("shown").value_or(true), piece));
}

Result<Answer> add_vod_clips(CommandContext& context, bool piece) {
  const Args& args = context.args();
  return all_clips(clip_vod_ranges(context, args.get<int64_t>("vodId"),
                                   args.get<std::vector<SecondsPair>>("ranges"), true, piece));
}

Result<Answer> add_edit_clip(CommandContext& context) {
  const Args& args = context.args();
  const SecondsPair range{args.get<double>("from"), args.get<double>("to")};
  return one_clip(clip_edit_ranges(context, args.get<int64_t>("editId"), {range},
                                   args.optional<bool>("shown").value_or(true)));
}

Result<Answer> add_edit_clips(CommandContext& context) {
  const Args& args = context.args();
  return all_clips(
      clip_edit_ranges(context, args.get<int64_t>("editId"), args.get<std::vector<SecondsPair>>("ranges"), true));
}

}  // namespace

void register_clip_adding_commands(CommandRegistry& registry) {
  registry.add("add_clip", [](CommandContext& context) { return add_vod_clip(context, false); });
  registry.add("add_piece_clip", [](CommandContext& context) { return add_vod_clip(context, true); });
  registry.add("add_clips", [](CommandContext& context) { return add_vod_clips(context, false); });
  registry.add("add_piece_clips", [](CommandContext& context) { return add_vod_clips(context, true); });
  registry.add("add_edit_clip", add_edit_clip);
  registry.add("add_edit_clips", add_edit_clips);
}

}  // namespace wq
