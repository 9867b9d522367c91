// copy_items, copied_text and paste_items. A copy reads what was picked into
// self-contained documents under the library's read lock and swaps them into
// the app clipboard; the clips a cut hid under the content it replaced go
// for good then. A paste pastes only while the system clipboard still holds
// the text the page wrote for the last copy, as one undo step of the target.
// Once the paste has committed, nothing fails it any more: a record that
// can't be read back is left out of the answer and said on standard error,
// so a retry never pastes twice.

#include "desktop/clipboard/clipboard_commands.h"

#include <cstdio>
#include <mutex>

#include "core/clipboard/copied_content.h"
#include "core/clipboard/paste.h"
#include "core/clips/clip_json.h"
#include "core/clips/clip_rows.h"
#include "core/clips/revision_check.h"
#include "core/history/change_history.h"
#include "core/store/row_reader.h"
#include "desktop/app_core/clip_changes.h"
#include "desktop/app_core/core_state.h"
#include "desktop/app_core/db_blocking.h"
#include "desktop/commands/registry.h"
#include "desktop/edits/edit_frame.h"
#include "desktop/edits/put_record.h"

namespace wq {
namespace {

struct Copy {
  std::vector<CopiedItem> items;
  nlohmann::ordered_json summaries = nlohmann::ordered_json::array();
};

Result<Answer> copy_items(CommandContext& context) {
  std::vector<Put> puts;
  for (const nlohmann::json& item : context.args().json("items")) puts.push_back(put_from_checked_json(item));
  WQ_TRY(auto core, context.state<CoreState>());
  WQ_TRY(Copy copy, db_blocking(context, [&](LibraryDb& db) -> Result<Copy> {
           Copy made;
           for (const Put& put : puts) {
             WQ_TRY(CopiedItem item, copy_put_item(db, put));
             made.items.push_back(std::move(item));
           }
           for (const CopiedItem& item : made.items) {
             WQ_TRY(auto summary, copy_summary(db, item.doc));
             made.summaries.push_back(std::move(summary));
           }
           return made;
         }));
  auto old = core->clipboard.with([&](std::optional<CopiedContent>& content) {
    auto was = std::move(content);
    content = CopiedContent{std::move(copy.items), {}, {}};
    return was;
  });
  if (old) {
    std::lock_guard lock(core->library.mutex);
    drop_cut_clips(*core, context.events(), core->library.value, *old);
  }
  return Answer::of(std::move(copy.summaries));
}

Result<Answer> copied_text(CommandContext& context) {
  WQ_TRY(auto core, context.state<CoreState>());
  std::string text = context.args().get<std::string>("text");
  core->clipboard.with([&](std::optional<CopiedContent>& content) {
    if (content) content->text = std::move(text);
  });
  return Answer::null();
}

// A record read back after the paste committed; a failure is said and the
// record left out.
void add_record(LibraryDb& db, int64_t clip_id, nlohmann::ordered_json& list) {
  auto clip = get_clip(db, clip_id);
  if (!clip) {
    std::fprintf(stderr, "clip %lld, pasted: %s\n", static_cast<long long>(clip_id),
                 clip.error().text().c_str());
    return;
  }
  if (*clip) list.push_back(clip_record_json(**clip));
}

Result<PasteTarget> paste_place(LibraryDb& db, const Doc& target, bool bar, double at,
                                std::optional<int64_t> after) {
  if (target.kind == Doc::Kind::edit) {
    WQ_CHECK(check_edit_id(db, target.id, bar ? EditIds::edits : EditIds::edits_and_bar_clips));
    return bar ? PasteTarget{PasteTarget::Kind::bar, target.id, after, 0}
               : PasteTarget{PasteTarget::Kind::timeline, target.id, std::nullopt, at};
  }
  if (!bar) return fail("A VOD's timeline takes no pieces: paste on its clip bar.");
  WQ_TRY(const auto whole, whole_clip_of_vod(db, target.id));
  if (!whole) return fail("That VOD is gone.");
  return PasteTarget{PasteTarget::Kind::bar, *whole, after, 0};
}

Result<Answer> paste_items(CommandContext& context) {
  const Args& args = context.args();
  WQ_TRY(const Doc target, doc_from_json(args.json("target")));
  const bool bar = args.get<bool>("bar");
  const double at = args.optional<double>("at").value_or(0);
  const auto after = args.optional<int64_t>("after");
  const std::string text = args.get<std::string>("text");
  WQ_TRY(auto core, context.state<CoreState>());
  auto items = core->clipboard.with([&](const std::optional<CopiedContent>& content) {
    std::optional<std::vector<CopiedItem>> copied;
    if (content && content->text == text && !content->docs.empty()) copied = content->docs;
    return copied;
  });
  if (!items) return Answer::null();
  std::vector<CopiedDoc> docs;
  for (const CopiedItem& item : *items) docs.push_back(item.doc);
  const char* label = !bar ? "Pasted" : docs.size() == 1 ? "Clip pasted" : "Clips pasted";

  std::lock_guard lock(core->library.mutex);
  LibraryDb& db = core->library.value;
  WQ_TRY(const PasteTarget place, paste_place(db, target, bar, at, after));
  WQ_TRY(const PasteResult pasted, change_document(*core, context.events(), db, target, label,
                                                   [&] { return paste_copied(db, place, docs); }));

  nlohmann::ordered_json answer;
  answer["clips"] = nlohmann::ordered_json::array();
  for (const auto& [clip_id, index] : pasted.clips) {
    if (const auto& ready = (*items)[index].ready)
      core->jobs.pending_copies.with(
          [&](std::map<int64_t, ReadyFile>& files) { files.insert_or_assign(clip_id, *ready); });
    core->jobs.clips.queue_job(clip_id);
    add_record(db, clip_id, answer["clips"]);
  }
  answer["found"] = nlohmann::ordered_json::array();
  answer["view"] = nullptr;
  if (place.kind == PasteTarget::Kind::timeline) {
    if (auto view = load_edit_json(context, *core, place.clip))
      answer["view"] = edit_answer_json(*view);
    else
      std::fprintf(stderr, "edit %lld, pasted: %s\n", static_cast<long long>(place.clip),
                   view.error().text().c_str());
  }
  for (const auto& [clip_id, index] : pasted.found) add_record(db, clip_id, answer["found"]);
  answer["span"] = pasted.span ? nlohmann::ordered_json{pasted.span->first, pasted.span->second}
                               : nlohmann::ordered_json(nullptr);
  answer["dropped"] = pasted.dropped;
  answer["refused"] = pasted.refused;
  return Answer::of(std::move(answer));
}

}  // namespace

void register_clipboard_commands(CommandRegistry& registry) {
  register_put_record_reader();
  registry.add("copy_items", copy_items);
  registry.add("copied_text", copied_text);
  registry.add("paste_items", paste_items);
}

}  // namespace wq
