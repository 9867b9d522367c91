// keep_clip, rename_clip, set_clip_range, delete_clip, delete_clips,
// cut_clips and forget_gone_clips. Each works under the library's write lock: a snapshot of
// the document it changes, the change in one transaction, an undo step with
// the command's label. A removed clip's files go, its events are sent and it
// leaves the clips job only after the commit.

#include <filesystem>
#include <map>
#include <mutex>

#include "core/bars/bar_clips.h"
#include "core/base/white_space.h"
#include "core/clips/clip_content.h"
#include "core/clips/clip_events.h"
#include "core/clips/clip_json.h"
#include "core/clips/clip_removal.h"
#include "core/clips/clip_rows.h"
#include "core/clips/revision_check.h"
#include "core/history/change_history.h"
#include "core/history/history_restore.h"
#include "core/store/paths.h"
#include "core/store/row_reader.h"
#include "desktop/app_core/clip_changes.h"
#include "desktop/app_core/core_state.h"
#include "desktop/app_core/db_blocking.h"
#include "desktop/clips/clip_commands.h"
#include "desktop/commands/registry.h"

namespace wq {
namespace fs = std::filesystem;

namespace {

constexpr const char* CLIP_GONE = "That clip is gone.";

// A VOD's whole clip and an edit are not a bar's clips: they are refused as
// gone, so that no clip command hides a VOD or rewrites an edit.
Result<ClipRecord> existing_clip(LibraryDb& db, int64_t clip_id) {
  WQ_TRY(auto clip, get_bar_clip(db, clip_id));
  if (!clip) return fail(CLIP_GONE);
  return std::move(*clip);
}

// One clip changed in place: the snapshot of its document, the change in a
// transaction, the undo step, the re-render check; the clip after it (sent
// as a `clip` event when `announce`).
template <typename Change>
Result<ClipRecord> change_one_clip(CommandContext& context, CoreState& core, int64_t id,
                                   std::string_view label, bool announce, Change change) {
  std::lock_guard lock(core.library.mutex);
  LibraryDb& db = core.library.value;
  WQ_TRY(const ClipRecord clip, existing_clip(db, id));
  WQ_CHECK(change_document(core, context.events(), db, document_of(clip), label, [&] { return change(db); }));
  if (announce) emit_clip_by_id(context.events(), db, id);
  return existing_clip(db, id);
}

Result<Answer> keep_clip(CommandContext& context) {
  WQ_TRY(auto core, context.state<CoreState>());
  const int64_t id = context.args().get<int64_t>("id");
  WQ_TRY(const ClipRecord clip, change_one_clip(context, *core, id, "Clip added", true,
                                                [&](LibraryDb& db) { return show_bar_clip(db, id); }));
  return Answer::of(clip_record_json(clip));
}

Result<Answer> rename_clip(CommandContext& context) {
  const auto title = tidy_text(context.args().get<std::string>("title"));
  if (!title) return fail("A clip needs a name.");
  WQ_TRY(auto core, context.state<CoreState>());
  const int64_t id = context.args().get<int64_t>("id");
  WQ_TRY(const ClipRecord clip, change_one_clip(context, *core, id, "Clip renamed", true, [&](LibraryDb& db) {
           return set_clip_title(db, id, *title);
         }));
  return Answer::of(clip_record_json(clip));
}

Result<Answer> set_clip_range(CommandContext& context) {
  WQ_TRY(auto core, context.state<CoreState>());
  const Args& args = context.args();
  const int64_t id = args.get<int64_t>("id");
  const double start = args.get<double>("start"), end = args.get<double>("end");
  WQ_TRY(const ClipRecord clip,
         change_one_clip(context, *core, id, "Clip resized", false,
                         [&](LibraryDb& db) { return set_clip_bounds(db, id, start, end); }));
  // A run making the old range stops; the clip is made again over the new one.
  core->jobs.clips.stop_running(id);
  core->jobs.clips.queue_job_once(id);
  return Answer::of(clip_record_json(clip));
}

Result<Answer> delete_clip(CommandContext& context) {
  WQ_TRY(auto core, context.state<CoreState>());
  const int64_t id = context.args().get<int64_t>("id");
  RemovedClip removed;
  {
    std::lock_guard lock(core->library.mutex);
    LibraryDb& db = core->library.value;
    WQ_TRY(const auto clip, get_clip(db, id));
    if (!clip) return Answer::null();
    WQ_CHECK(existing_clip(db, id));
    WQ_TRY(removed, change_document(*core, context.events(), db, document_of(*clip), "Clip deleted",
                                    [&] { return remove_clip_row(db, id); }));
  }
  finish_clip_removal(*core, context.events(), removed);
  return Answer::null();
}

// The documents of the clips, each once, in order of first appearance, with
// how many of the clips each holds.
std::vector<std::pair<Doc, size_t>> documents_of(const std::vector<ClipRecord>& clips) {
  std::vector<std::pair<Doc, size_t>> docs;
  for (const ClipRecord& clip : clips) {
    const Doc doc = document_of(clip);
    auto found = std::ranges::find(docs, doc, &std::pair<Doc, size_t>::first);
    if (found == docs.end())
      docs.emplace_back(doc, 1);
    else
      ++found->second;
  }
  return docs;
}

// Takes the clips off their bars in one transaction, with one undo step per
// document: a clip whose ready file is among `held` (the app clipboard's) is
// only hidden and noted as cut, so pasting it back finds it; the others are
// deleted. One missing clip fails it all before any change.
Result<void> take_off_bars(CommandContext& context, CoreState& core, const std::vector<int64_t>& ids,
                           const std::vector<fs::path>& held, const char* one, const char* many) {
  std::vector<RemovedClip> removed;
  {
    std::lock_guard lock(core.library.mutex);
    LibraryDb& db = core.library.value;
    std::vector<ClipRecord> clips;
    std::vector<int64_t> to_delete, to_hide;
    for (int64_t id : ids) {
      WQ_TRY(ClipRecord clip, existing_clip(db, id));
      const bool keep =
          clip.status == RenderStatus::ready && clip.file_path && holds_file(held, *clip.file_path);
      (keep ? to_hide : to_delete).push_back(clip.id);
      clips.push_back(std::move(clip));
    }
    const auto docs = documents_of(clips);
    std::vector<std::optional<DocSnapshot>> befores;
    for (const auto& [doc, count] : docs) befores.push_back(snapshot_before(db, doc));
    WQ_TRY(removed, in_model_transaction(db, [&]() -> Result<std::vector<RemovedClip>> {
             std::vector<RemovedClip> gone;
             for (const int64_t id : to_delete) {
               WQ_TRY(RemovedClip each, remove_clip_row(db, id));
               gone.push_back(std::move(each));
             }
             for (const int64_t id : to_hide) WQ_CHECK(hide_bar_clip(db, id));
             return gone;
           }));
    for (size_t i = 0; i < docs.size(); ++i)
      record_history(core.history, db, docs[i].first, docs[i].second == 1 ? one : many,
                     std::move(befores[i]));
    if (!to_hide.empty()) {
      core.clipboard.with([&](std::optional<CopiedContent>& content) {
        if (content) content->note_cut(to_hide);
      });
      for (const int64_t id : to_hide) emit_clip_by_id(context.events(), db, id);
    }
  }
  for (const RemovedClip& each : removed) finish_clip_removal(core, context.events(), each);
  return {};
}

Result<Answer> delete_clips(CommandContext& context) {
  WQ_TRY(auto core, context.state<CoreState>());
  const auto ids = context.args().get<std::vector<int64_t>>("ids");
  WQ_CHECK(take_off_bars(context, *core, ids, {}, "Clip deleted", "Clips deleted"));
  return Answer::null();
}

Result<Answer> cut_clips(CommandContext& context) {
  WQ_TRY(auto core, context.state<CoreState>());
  const auto ids = context.args().get<std::vector<int64_t>>("ids");
  const auto held = core->clipboard.with([](const std::optional<CopiedContent>& content) {
    return content ? content->held_files() : std::vector<fs::path>();
  });
  WQ_CHECK(take_off_bars(context, *core, ids, held, "Clip cut", "Clips cut"));
  return Answer::null();
}

// A clip's file counts as deleted outside the program when it can't be
// looked at while its folder is still there: a file whose folder went too
// (an unplugged drive) is not taken for gone.
bool file_is_gone(const fs::path& file) {
  std::error_code error;
  const fs::file_status looked = fs::symlink_status(file, error);
  if (!error && fs::exists(looked)) return false;
  const fs::path folder = file.parent_path();
  const fs::file_status status = fs::symlink_status(folder, error);
  return !error && fs::is_directory(status);
}

Result<Answer> forget_gone_clips(CommandContext& context) {
  const Args& args = context.args();
  const auto vod_id = args.optional<int64_t>("vodId");
  const auto edit_id = args.optional<int64_t>("editId");
  if (vod_id.has_value() == edit_id.has_value()) return fail("Say whose clip bar: a VOD's or an edit's.");
  WQ_TRY(auto core, context.state<CoreState>());
  const Doc doc = vod_id ? Doc{Doc::Kind::vod, *vod_id} : Doc{Doc::Kind::edit, *edit_id};

  std::vector<std::pair<int64_t, fs::path>> candidates;
  {
    std::lock_guard lock(core->library.mutex);
    LibraryDb& db = core->library.value;
    if (edit_id) WQ_CHECK(check_edit_id(db, *edit_id, EditIds::edits));
    WQ_TRY(const auto clips, vod_id ? list_vod_bar_clips(db, *vod_id) : list_bar_clips(db, *edit_id));
    for (const ClipRecord& clip : clips)
      if (clip.shown && clip.status == RenderStatus::ready && clip.file_path)
        candidates.emplace_back(clip.id, *clip.file_path);
  }
  if (candidates.empty()) return Answer::null();
  const auto gone = on_blocking_pool(context, [&] {
    std::vector<std::pair<int64_t, fs::path>> found;
    for (const auto& candidate : candidates)
      if (file_is_gone(candidate.second)) found.push_back(candidate);
    return found;
  });
  if (gone.empty()) return Answer::null();

  std::vector<RemovedClip> removed;
  {
    std::lock_guard lock(core->library.mutex);
    LibraryDb& db = core->library.value;
    std::vector<int64_t> confirmed;
    for (const auto& [id, file] : gone) {
      WQ_TRY(const auto clip, get_clip(db, id));
      if (clip && clip->shown && clip->status == RenderStatus::ready && clip->file_path &&
          path_text(*clip->file_path) == path_text(file))
        confirmed.push_back(id);
    }
    WQ_TRY(removed, change_document(*core, context.events(), db, doc,
                                    confirmed.size() == 1 ? "Clip's file deleted" : "Clips' files deleted",
                                    [&]() -> Result<std::vector<RemovedClip>> {
                                      std::vector<RemovedClip> each_removed;
                                      for (int64_t id : confirmed) {
                                        WQ_TRY(RemovedClip each, remove_clip_row(db, id));
                                        each_removed.push_back(std::move(each));
                                      }
                                      return each_removed;
                                    }));
  }
  for (const RemovedClip& each : removed) finish_clip_removal(*core, context.events(), each);
  return Answer::null();
}

}  // namespace

void register_clip_changing_commands(CommandRegistry& registry) {
  registry.add("keep_clip", keep_clip);
  registry.add("rename_clip", rename_clip);
  registry.add("set_clip_range", set_clip_range);
  registry.add("delete_clip", delete_clip);
  registry.add("delete_clips", delete_clips);
  registry.add("cut_clips", cut_clips);
  registry.add("forget_gone_clips", forget_gone_clips);
}

}  // namespace wq
