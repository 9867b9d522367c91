// What changes an edit's pieces, each one undo step in the edit frame:
// split_piece, remove_piece, trim_piece, move_piece and remove_from_edit;
// remove_stretch; and what puts things into an edit: put_in_edit,
// add_to_edit, add_range_to_edit. Clips a change takes off the edit's bar
// lose their files and are announced only after the commit, and bar clips it
// makes are queued only once the lock is released.

#include <algorithm>
#include <filesystem>
#include <mutex>

#include "core/bars/bar_clips.h"
#include "core/base/flicks.h"
#include "core/base/white_space.h"
#include "core/clips/clip_events.h"
#include "core/clips/clip_rows.h"
#include "core/clips/edit_timeline.h"
#include "core/clips/piece_ops.h"
#include "core/edits/put_into_edit.h"
#include "core/edits/remove_stretch.h"
#include "core/history/history_restore.h"
#include "core/vods/vod_rows.h"
#include "desktop/commands/registry.h"
#include "desktop/edits/edit_commands.h"
#include "desktop/edits/edit_frame.h"
#include "desktop/edits/put_record.h"

namespace wq {

namespace {

// A piece command: the edit holding the piece, then the frame.
template <typename Change>
Result<Answer> change_piece(CommandContext& context, std::string_view label, Change change) {
  // The caller names only the piece, so its edit is looked up first: change_edit works on an edit
  // id, while the change itself gets the piece id.
  WQ_TRY(auto core, context.state<CoreState>());
  const int64_t id = context.args().get<int64_t>("id");
  WQ_TRY(const int64_t edit, load_piece(*core, id));
  return edit_answer(change_edit(context, *core, edit, label, [&](LibraryDb& db) { return change(db, id); }));
}

Result<Answer> split_piece(CommandContext& context) {
  const double at = context.args().get<double>("at");
  return change_piece(context, "Piece split", [at](LibraryDb& db, int64_t id) -> Result<void> {
    WQ_TRY(const bool split, split_piece_at(db, id, at));
    // A split that did nothing is turned into an error, so the caller is told instead of getting a
    // success with nothing changed.
    if (!split) return fail("That's not inside the piece.");
    return {};
  });
}

Result<Answer> remove_piece(CommandContext& context) {
  return change_piece(context, "Piece removed",
                      [](LibraryDb& db, int64_t id) { return remove_piece_from_clip(db, id); });
}

Result<Answer> trim_piece(CommandContext& context) {
  const double start = context.args().get<double>("start"), end = context.args().get<double>("end");
  return change_piece(context, "Piece resized",
                      [=](LibraryDb& db, int64_t id) { return trim_piece_range(db, id, start, end); });
}

Result<Answer> move_piece(CommandContext& context) {
  const auto index = context.args().get<size_t>("index");
  return change_piece(context, "Piece moved",
                      [index](LibraryDb& db, int64_t id) { return move_piece_to(db, id, index); });
}

// Takes pieces, timeline stretches and bar clips out of one edit in a single change. The change
// only touches rows and notes what became of each clip; the clipboard, file and event work waits
// until the commit is known.
Result<Answer> remove_from_edit(CommandContext& context) {
  WQ_TRY(auto core, context.state<CoreState>());
  const Args& args = context.args();
  const int64_t id = args.get<int64_t>("id");
  const auto pieces = args.get<std::vector<int64_t>>("pieces");
  auto stretches = args.get<std::vector<std::pair<double, double>>>("stretches");
  const auto clips = args.get<std::vector<int64_t>>("clips");
  // A missing "cut" counts as a plain delete.
  const bool cut = args.optional<bool>("cut").value_or(false);
  // Latest first, so taking one out never shifts one still to come.
  std::ranges::stable_sort(stretches, std::greater<>(), &std::pair<double, double>::first);
  // Pieces or stretches decide the label whatever else is removed: one stretch with two cut clips
  // reads "Pieces removed". Clips alone read "Clips cut" or "Clips deleted" depending on the flag.
  const char* label = !pieces.empty() || !stretches.empty() ? "Pieces removed"
                      : cut                                 ? "Clips cut"
                                                            : "Clips deleted";
  // A cut clip whose ready file the app clipboard holds is only hidden, so
  // pasting it back finds it; every other clip goes.
  const auto held = core->clipboard.with([&](const std::optional<CopiedContent>& content) {
    // Without a cut, or with an empty clipboard, the list is empty and no clip below can be
    // hidden.
    return cut && content ? content->held_files() : std::vector<std::filesystem::path>();
  });
  // These live outside the change so that the steps after the commit can read what it gathered.
  std::vector<RemovedClip> removed;
  std::vector<int64_t> hidden;
  bool committed = false;
  auto answer = change_edit(context, *core, id, label, committed, [&](LibraryDb& db) -> Result<void> {
    // Starting from empty lists makes them describe only the latest run of the change.
    removed.clear();
    hidden.clear();
    // Stretches are passed in their sorted order. With 2 to 4 and 10 to 12, the later one comes
    // first; taking 2 to 4 out first would move the other to 8 to 10.
    WQ_CHECK(remove_from_edit_rows(db, id, stretches, pieces));
    for (const int64_t clip_id : clips) {
      WQ_TRY(const auto clip, get_clip(db, clip_id));
      // Ids with no row, clips on no bar and clips on another edit's bar are skipped without an
      // error, so a stale id does not fail the whole removal.
      if (!clip || !clip->bar || *clip->bar != Doc{Doc::Kind::edit, id}) continue;
      if (clip->status == RenderStatus::ready && clip->file_path && holds_file(held, *clip->file_path)) {
        WQ_CHECK(hide_bar_clip(db, clip_id));
        hidden.push_back(clip_id);
        continue;
      }
      // The row goes now, and the returned record carries what finish_clip_removal needs once the
      // row can no longer be read.
      WQ_TRY(RemovedClip gone, remove_clip_row(db, clip_id));
      removed.push_back(std::move(gone));
    }
    return {};
  });
  // What follows the commit follows it even when the answer then fails.
  if (committed) {
    // The clipboard is looked at again instead of relying on the earlier look, since its content
    // may have been emptied or replaced while the change ran.
    core->clipboard.with([&](std::optional<CopiedContent>& content) {
      if (content) content->note_cut(hidden);
    });
    std::lock_guard lock(core->library.mutex);
    // Hidden clips still have rows, so they are announced by id from the database; removed ones
    // have only their saved record.
    for (const int64_t clip_id : hidden) emit_clip_by_id(context.events(), core->library.value, clip_id);
    for (const RemovedClip& clip : removed) finish_clip_removal(*core, context.events(), clip);
  }
  return edit_answer(std::move(answer));
}

Result<Answer> remove_stretch(CommandContext& context) {
  WQ_TRY(auto core, context.state<CoreState>());
  const int64_t id = context.args().get<int64_t>("id");
  const double from = context.args().get<double>("from"), to = context.args().get<double>("to");
  return edit_answer(change_edit(context, *core, id, "Stretch removed",
                                 [&](LibraryDb& db) { return remove_edit_stretch(db, id, from, to); }));
}

// Puts the given items on the edit's bar as clips or into its timeline as pieces, as "bar" says.
// The ids of the clips made are kept so their jobs can be queued afterwards.
Result<Answer> put_in_edit(CommandContext& context) {
  WQ_TRY(auto core, context.state<CoreState>());
  const Args& args = context.args();
  const int64_t id = args.get<int64_t>("editId");
  std::vector<Put> puts;
  // This relies on the argument checks having run the "Put" reader over the items, because the
  // conversion reports no error of its own.
  for (const nlohmann::json& item : args.json("items")) puts.push_back(put_from_checked_json(item));
  const PutTarget target{args.get<bool>("bar"), args.optional<size_t>("index")};
  const bool many = puts.size() > 1;
  // Three items for the bar give "Clips added" and one for the timeline gives "Piece added". An
  // empty list takes the singular too.
  const char* label =
      target.bar ? (many ? "Clips added" : "Clip added") : (many ? "Pieces added" : "Piece added");
  // Only an edit of the library has a bar to put clips on.
  if (target.bar)
    WQ_CHECK(core->library.with([&](LibraryDb& db) { return check_edit_id(db, id, EditIds::edits); }));
  std::vector<int64_t> made;
  bool committed = false;
  auto answer = change_edit(context, *core, id, label, committed, [&](LibraryDb& db) -> Result<void> {
    WQ_TRY(made, put_items_in_edit(db, id, puts, target));
    return {};
  });
  // The test is on the commit, not on the answer: an answer can fail after the rows are stored,
  // and those clips still need their jobs. Without a commit there are no stored rows to queue.
  if (committed)
    for (const int64_t clip : made) core->jobs.clips.queue_job(clip);
  return edit_answer(std::move(answer));
}

// Uses the revision lookup purely as a test that the edit exists. It is called inside the change,
// so the test and the insert that follows see the same database state.
Result<void> require_edit(LibraryDb& db, int64_t id) {
  WQ_TRY(const auto revision, clip_revision(db, id));
  if (!revision) return fail("That edit is gone.");
  return {};
}

Result<Answer> add_to_edit(CommandContext& context) {
  WQ_TRY(auto core, context.state<CoreState>());
  const Args& args = context.args();
  const int64_t id = args.get<int64_t>("editId"), clip = args.get<int64_t>("clipId");
  const auto index = args.optional<size_t>("index");
  return edit_answer(change_edit(context, *core, id, "Piece added", [&](LibraryDb& db) -> Result<void> {
    WQ_CHECK(require_edit(db, id));
    WQ_CHECK(add_clip_to_edit(db, id, clip, index));
    return {};
  }));
}

// Inside one change this confirms the edit and the VOD, settles a name, checks the range and then
// inserts the piece. Any failure returns before the insert.
Result<Answer> add_range_to_edit(CommandContext& context) {
  WQ_TRY(auto core, context.state<CoreState>());
  const Args& args = context.args();
  const int64_t id = args.get<int64_t>("editId"), vod = args.get<int64_t>("vodId");
  const double start = args.get<double>("start"), end = args.get<double>("end");
  const auto given = args.optional<std::string>("title");
  // A title that tidies to nothing is treated like one not given, so the piece gets a default name
  // instead of an error.
  const std::optional<std::string> title = given ? tidy_text(*given) : std::nullopt;
  const auto index = args.optional<size_t>("index");
  return edit_answer(change_edit(context, *core, id, "Piece added", [&](LibraryDb& db) -> Result<void> {
    WQ_CHECK(require_edit(db, id));
    WQ_TRY(const auto record, get_vod(db, vod));
    if (!record) return fail("That VOD is gone.");
    std::string named;
    if (title) {
      named = *title;
    } else {
      // The words spoken in the range are read only when a default name has to be made from them.
      WQ_TRY(const auto words, words_in_vod_range(db, vod, start, end));
      named = default_clip_title(words, start);
    }
    WQ_TRY(const auto duration, vod_duration(db, vod));
    // The insert below uses this checked end, not the end the caller sent.
    WQ_TRY(const double until, checked_vod_range_end(duration, start, end));
    WQ_CHECK(insert_range_piece(db, id, vod, flicks_from_seconds(start), flicks_from_seconds(until), named,
                                index));
    return {};
  }));
}

}  // namespace

void register_piece_commands(CommandRegistry& registry) {
  // The reader is registered along with the commands because put_in_edit depends on its items
  // having passed it.
  register_put_record_reader();
  registry.add("split_piece", split_piece);
  registry.add("remove_piece", remove_piece);
  registry.add("trim_piece", trim_piece);
  registry.add("move_piece", move_piece);
  registry.add("remove_from_edit", remove_from_edit);
  registry.add("remove_stretch", remove_stretch);
  registry.add("put_in_edit", put_in_edit);
  registry.add("add_to_edit", add_to_edit);
  registry.add("add_range_to_edit", add_range_to_edit);
}

}  // namespace wq
