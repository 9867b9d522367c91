// The mark commands: add_mark, add_edit_mark, move_mark, set_mark_text,
// delete_mark and cancel_mark change a document's cuts, chapters and
// highlights under the library's write lock (a snapshot of the document, the
// change in one transaction, an undo step with the command's label, the
// re-render check); list_marks and edit_marks read them on the read
// connection. No mark event is sent: the page shows its own change; a
// change of an edit's marks sends the edit again, whose render it may leave
// out of date.

#include <cmath>
#include <mutex>

#include "core/base/white_space.h"
#include "core/clips/clip_events.h"
#include "core/clips/clip_rows.h"
#include "core/clips/edit_timeline.h"
#include "core/clips/revision_check.h"
#include "core/history/change_history.h"
#include "core/marks/clip_marks.h"
#include "core/marks/mark_json.h"
#include "core/store/row_reader.h"
#include "core/vods/vod_rows.h"
#include "desktop/app_core/clip_changes.h"
#include "desktop/app_core/core_state.h"
#include "desktop/app_core/db_blocking.h"
#include "desktop/clips/clip_commands.h"
#include "desktop/commands/registry.h"

namespace wq {
namespace {

constexpr const char* NOT_IN_VIDEO = "A mark has to be within the video.";
constexpr const char* NOT_IN_EDIT = "A mark has to be within the edit.";
constexpr const char* NOT_A_KIND = "That isn't a kind of mark.";
constexpr const char* MARK_GONE = "That mark is gone.";

bool is_mark_kind(std::string_view kind) {
  return kind == "cut" || kind == "chapter" || kind == "highlight";
}

// 0, -0 and every positive finite time; the VOD's length is no bound.
bool is_video_time(double time) {
  return std::isfinite(time) && time >= 0;
}

std::string_view added_label(std::string_view kind) {
  if (kind == "highlight") return "Highlight added";
  if (kind == "chapter") return "Chapter added";
  return "Cut added";
}

std::optional<std::string> tidy_argument(const Args& args) {
  const auto text = args.optional<std::string>("text");
  return text ? tidy_text(*text) : std::nullopt;
}

// The document a mark belongs to: its VOD for a mark of a VOD's whole clip,
// else the edit (or opened bar clip) that holds it.
Doc document_of(const MarkOwner& owner) {
  return owner.vod_id ? Doc{Doc::Kind::vod, *owner.vod_id} : Doc{Doc::Kind::edit, owner.clip_id};
}

// An edit's chapters are part of what its render is made of: after a mark
// of an edit changed, the page hears the edit again, judged anew, so its
// render head never says "current" over a render of other chapters.
void tell_of_edit(CoreState& core, EventSink& events, LibraryDb& db, const Doc& doc) {
  if (doc.kind == Doc::Kind::edit) announce_edit_and_clip(events, db, doc.id, export_encoding(core));
}

Result<MarkOwner> existing_owner(LibraryDb& db, int64_t mark_id) {
  WQ_TRY(const auto owner, mark_owner(db, mark_id));
  if (!owner) return fail(MARK_GONE);
  return *owner;
}

// Where an edit time lies on the edit's VOD footage.
Result<std::pair<int64_t, double>> edit_position(LibraryDb& db, int64_t clip_id, double time) {
  WQ_TRY(const auto pieces, clip_item_tree(db, clip_id));
  const auto position = edit_time_to_vod(pieces, time);
  if (!position) return fail(NOT_IN_EDIT);
  return *position;
}

Result<Answer> add_mark(CommandContext& context) {
  const Args& args = context.args();
  const double time = args.get<double>("time");
  if (!is_video_time(time)) return fail(NOT_IN_VIDEO);
  const std::string kind = args.optional<std::string>("kind").value_or("cut");
  if (!is_mark_kind(kind)) return fail(NOT_A_KIND);
  WQ_TRY(auto core, context.state<CoreState>());
  const int64_t vod_id = args.get<int64_t>("vodId");
  std::lock_guard lock(core->library.mutex);
  LibraryDb& db = core->library.value;
  WQ_TRY(const auto vod, get_vod(db, vod_id));
  if (!vod) return fail("That VOD is gone.");
  WQ_TRY(const MarkRecord mark,
         change_document(*core, context.events(), db, Doc{Doc::Kind::vod, vod_id}, added_label(kind),
                         [&] { return add_vod_mark(db, vod_id, kind, time, tidy_argument(args)); }));
  return Answer::of(mark_record_json(mark));
}

Result<Answer> add_edit_mark(CommandContext& context) {
  const Args& args = context.args();
  const std::string kind = args.get<std::string>("kind");
  if (!is_mark_kind(kind)) return fail(NOT_A_KIND);
  WQ_TRY(auto core, context.state<CoreState>());
  const int64_t edit_id = args.get<int64_t>("editId");
  const double time = args.get<double>("time");
  std::lock_guard lock(core->library.mutex);
  LibraryDb& db = core->library.value;
  WQ_CHECK(check_edit_id(db, edit_id, EditIds::edits_and_bar_clips));
  WQ_TRY(const auto position, edit_position(db, edit_id, time));
  const auto text = tidy_argument(args);
  int64_t id = 0;
  WQ_CHECK(change_document(
      *core, context.events(), db, Doc{Doc::Kind::edit, edit_id}, added_label(kind), [&]() -> Result<void> {
        WQ_TRY(id, add_clip_mark(db, edit_id, position.first, kind, position.second, text));
        return {};
      }));
  tell_of_edit(*core, context.events(), db, Doc{Doc::Kind::edit, edit_id});
  MarkRecord mark;
  mark.id = id;
  mark.vod_id = position.first;
  mark.kind = kind;
  mark.start = time;
  mark.text = text;
  mark.source = "user";
  return Answer::of(mark_record_json(mark));
}

Result<Answer> move_mark(CommandContext& context) {
  const Args& args = context.args();
  const double time = args.get<double>("time");
  if (!is_video_time(time)) return fail(NOT_IN_VIDEO);
  WQ_TRY(auto core, context.state<CoreState>());
  const int64_t id = args.get<int64_t>("id");
  std::lock_guard lock(core->library.mutex);
  LibraryDb& db = core->library.value;
  WQ_TRY(const MarkOwner owner, existing_owner(db, id));
  const Doc doc = document_of(owner);
  WQ_CHECK(change_document(*core, context.events(), db, doc, "Mark moved", [&]() -> Result<void> {
    if (doc.kind == Doc::Kind::vod) return move_mark_checked(db, owner.clip_id, std::nullopt, id, time);
    WQ_TRY(const auto position, edit_position(db, owner.clip_id, time));
    return move_mark_in_clip(db, owner.clip_id, std::nullopt, id, position.first, position.second);
  }));
  tell_of_edit(*core, context.events(), db, doc);
  return Answer::null();
}

Result<Answer> set_mark_text(CommandContext& context) {
  WQ_TRY(auto core, context.state<CoreState>());
  const int64_t id = context.args().get<int64_t>("id");
  const auto text = tidy_argument(context.args());
  std::lock_guard lock(core->library.mutex);
  LibraryDb& db = core->library.value;
  WQ_TRY(const MarkOwner owner, existing_owner(db, id));
  WQ_CHECK(
      change_document(*core, context.events(), db, document_of(owner), "Text changed", [&]() -> Result<void> {
        WQ_TRY(const bool changed, update_mark_text(db, id, text));
        if (!changed) return fail(MARK_GONE);
        return {};
      }));
  tell_of_edit(*core, context.events(), db, document_of(owner));
  return Answer::null();
}

Result<Answer> delete_mark(CommandContext& context) {
  WQ_TRY(auto core, context.state<CoreState>());
  const int64_t id = context.args().get<int64_t>("id");
  {
    std::lock_guard lock(core->library.mutex);
    WQ_TRY(const auto owner, mark_owner(core->library.value, id));
    if (!owner) return Answer::null();
  }
  std::lock_guard lock(core->library.mutex);
  LibraryDb& db = core->library.value;
  WQ_TRY(const MarkOwner owner, existing_owner(db, id));
  WQ_CHECK(change_document(*core, context.events(), db, document_of(owner), "Mark removed",
                           [&] { return delete_mark_row(db, id); }));
  tell_of_edit(*core, context.events(), db, document_of(owner));
  return Answer::null();
}

// Takes back a mark just placed: when removing it gives the document back
// the state its newest undo step began from, that step is withdrawn instead
// of a new "Mark removed" being recorded.
Result<Answer> cancel_mark(CommandContext& context) {
  WQ_TRY(auto core, context.state<CoreState>());
  const int64_t id = context.args().get<int64_t>("id");
  std::lock_guard lock(core->library.mutex);
  LibraryDb& db = core->library.value;
  WQ_TRY(const auto owner, mark_owner(db, id));
  if (!owner) return Answer::null();
  const Doc doc = document_of(*owner);
  auto before = snapshot_before(db, doc);
  WQ_CHECK(delete_mark_row(db, id));
  const auto after = snapshot_before(db, doc);
  if (!after || !withdraw_newest_step(core->history, doc, *after))
    record_history(core->history, db, doc, "Mark removed", std::move(before));
  rerender_after_change(*core, context.events(), db, doc);
  tell_of_edit(*core, context.events(), db, doc);
  return Answer::null();
}

Result<Answer> list_marks(CommandContext& context) {
  const int64_t vod_id = context.args().get<int64_t>("vodId");
  auto marks = db_blocking(context, [&](LibraryDb& db) -> Result<std::vector<MarkRecord>> {
    WQ_TRY(const auto rows, list_vod_marks(db, vod_id));
    std::vector<MarkRecord> out;
    out.reserve(rows.size());
    for (const VodMarkRow& row : rows) out.push_back(vod_mark_record(row));
    return out;
  });
  if (!marks) return fail(std::move(marks.error()));
  return Answer::of(mark_records_json(*marks));
}

Result<Answer> edit_marks(CommandContext& context) {
  const int64_t clip_id = context.args().get<int64_t>("id");
  auto marks = db_blocking(context, [&](LibraryDb& db) -> Result<std::vector<MarkRecord>> {
    WQ_CHECK(check_edit_id(db, clip_id, EditIds::edits_and_bar_clips));
    WQ_TRY(const auto pieces, clip_item_tree(db, clip_id));
    WQ_TRY(const auto rows, list_clip_marks(db, clip_id));
    return place_marks_on_edit(pieces, rows);
  });
  if (!marks) return fail(std::move(marks.error()));
  return Answer::of(mark_records_json(*marks));
}

}  // namespace

void register_mark_commands(CommandRegistry& registry) {
  registry.add("list_marks", list_marks);
  registry.add("edit_marks", edit_marks);
  registry.add("add_mark", add_mark);
  registry.add("add_edit_mark", add_edit_mark);
  registry.add("move_mark", move_mark);
  registry.add("set_mark_text", set_mark_text);
  registry.add("delete_mark", delete_mark);
  registry.add("cancel_mark", cancel_mark);
}

}  // namespace wq
