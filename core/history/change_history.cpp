/*
 * Files undo and redo steps per document and moves them between the two sides. Recording pushes a
 * step onto the undo list and tucks the document's redo list into it, from where withdrawing the
 * step brings it back. A restore takes a step out first, then either puts it back or files it on
 * the other side. One sequence counter runs across all documents, which lets steps of different
 * lists be compared by age.
 */
#include "core/history/change_history.h"

#include "core/clips/clip_rows.h"
#include "core/clips/revision_check.h"

namespace wq {
namespace {

// Declared ahead because document_revision uses it before its definition in the second unnamed
// namespace, which is the same namespace within this source.
int64_t revision_after(LibraryDb& db, const Doc& doc);

using Lists = std::map<Doc, std::vector<HistoryEntry>>;

Lists& source_lists(HistoryState& history, HistoryDirection direction) {
  return direction == HistoryDirection::undo ? history.undo : history.redo;
}

// One lookup, not a chain: with 5 to 9 and 9 to 12 in the map, 5 becomes 9. An id that isn't in
// the map stays.
int64_t mapped(int64_t id, const std::vector<std::pair<int64_t, int64_t>>& id_map) {
  for (const auto& [old_id, new_id] : id_map)
    if (old_id == id) return new_id;
  return id;
}

void rename_doc(Doc& doc, const std::vector<std::pair<int64_t, int64_t>>& id_map) {
  // Only an edit's id is a clip id. A VOD's id may happen to equal a mapped number and must not
  // change.
  if (doc.kind == Doc::Kind::edit) doc.id = mapped(doc.id, id_map);
}

void rename_ids(HistoryEntry& entry, const std::vector<std::pair<int64_t, int64_t>>& id_map) {
  rename_doc(entry.doc, id_map);
  if (entry.view) rename_doc(*entry.view, id_map);
  for (BarClipSnapshot& clip : entry.before.bar_clips) clip.id = mapped(clip.id, id_map);
  for (BarClipSnapshot& clip : entry.after.bar_clips) clip.id = mapped(clip.id, id_map);
  // Discarded redo steps can return through withdraw_newest_step, so their ids have to keep up as
  // well.
  for (HistoryEntry& discarded : entry.discarded_redo) rename_ids(discarded, id_map);
}

void rename_lists(Lists& lists, const std::vector<std::pair<int64_t, int64_t>>& id_map) {
  // The document is the map's key, so a list has to be taken out and put in again under its new
  // id. The steps are moved out before the erase destroys them.
  for (const auto& [old_id, new_id] : id_map) {
    auto found = lists.find(Doc{Doc::Kind::edit, old_id});
    if (found == lists.end()) continue;
    auto steps = std::move(found->second);
    lists.erase(found);
    lists[Doc{Doc::Kind::edit, new_id}] = std::move(steps);
  }
  for (auto& [doc, steps] : lists)
    for (HistoryEntry& step : steps) rename_ids(step, id_map);
}

}  // namespace

int64_t document_revision(LibraryDb& db, const Doc& doc) {
  return revision_after(db, doc);
}

std::optional<HistoryEntry> take_history_step(HistoryState& history, const Doc& view,
                                              HistoryDirection direction) {
  Lists& lists = source_lists(history, direction);
  std::vector<HistoryEntry>* picked = nullptr;
  for (auto& [doc, steps] : lists) {
    if (steps.empty()) continue;
    // Only the last step of each list is a candidate, so a document's steps come off in order. A
    // step without a view is found through its own document alone. If the view's list ends in
    // sequence 7 and another list ends in 9, recorded in this view, 9 is taken.
    if (doc != view && steps.back().view != view) continue;
    if (!picked || steps.back().sequence > picked->back().sequence) picked = &steps;
  }
  if (!picked) return std::nullopt;
  HistoryEntry step = std::move(picked->back());
  picked->pop_back();
  return step;
}

void put_back_history_step(HistoryState& history, HistoryEntry step, HistoryDirection direction) {
  const Doc doc = step.doc;
  // The sequence is kept, so the step has the same rank as before it was taken.
  source_lists(history, direction)[doc].push_back(std::move(step));
}

void file_restored_step(HistoryState& history, HistoryEntry step, HistoryDirection direction,
                        int64_t revision, const std::vector<std::pair<int64_t, int64_t>>& id_map) {
  if (!id_map.empty()) {
    rename_lists(history.undo, id_map);
    rename_lists(history.redo, id_map);
  }
  // A fresh number makes this the newest step of the side it moves to, so the opposite command
  // meets it first.
  step.sequence = ++history.sequence;
  step.revision = revision;
  // Once restored, the step no longer holds a redo list that withdrawing it could bring back.
  step.discarded_redo.clear();
  const Doc doc = step.doc;
  Lists& destination = direction == HistoryDirection::undo ? history.redo : history.undo;
  destination[doc].push_back(std::move(step));
}

namespace {

int64_t revision_after(LibraryDb& db, const Doc& doc) {
  std::optional<int64_t> clip = doc.id;
  if (doc.kind == Doc::Kind::vod) {
    auto whole = whole_clip_of_vod(db, doc.id);
    clip = whole ? *whole : std::nullopt;
  }
  if (!clip) return 0;
  auto revision = clip_revision(db, *clip);
  // Both a failed read and a clip without a revision end as 0.
  return revision && *revision ? **revision : 0;
}

}  // namespace

void record_history(HistoryState& history, LibraryDb& db, const Doc& doc, std::string_view label,
                    std::optional<DocSnapshot> before) {
  if (!before) return;
  auto after = snapshot_clip(db, doc);
  if (!after || !*after || same_doc_state(*before, **after)) return;
  // The values follow the field order of HistoryEntry. View, discarded redo and sequence depend on
  // the shared history and are filled in under the lock, after the database reads.
  HistoryEntry entry{doc,
                     std::nullopt,
                     {},
                     std::move(*before),
                     std::move(**after),
                     std::string(label),
                     revision_after(db, doc),
                     0};
  std::lock_guard lock(history.mutex);
  entry.sequence = ++history.sequence;
  if (auto redo = history.redo.find(doc); redo != history.redo.end()) {
    entry.discarded_redo = std::move(redo->second);
    history.redo.erase(redo);
  }
  if (history.view != doc) entry.view = history.view;
  std::vector<HistoryEntry>& steps = history.undo[doc];
  // Dropping the oldest before the push keeps the list at 200 and never above.
  if (steps.size() >= HistoryState::MAX_STEPS) steps.erase(steps.begin());
  steps.push_back(std::move(entry));
}

bool withdraw_newest_step(HistoryState& history, const Doc& doc, const DocSnapshot& now) {
  std::lock_guard lock(history.mutex);
  auto steps = history.undo.find(doc);
  if (steps == history.undo.end() || steps->second.empty() || !same_doc_state(steps->second.back().before, now))
    return false;
  HistoryEntry step = std::move(steps->second.back());
  steps->second.pop_back();
  // An empty list isn't put back, so no empty redo entry is made for the document.
  if (!step.discarded_redo.empty()) history.redo[doc] = std::move(step.discarded_redo);
  return true;
}

void forget_history(HistoryState& history, const Doc& doc) {
  std::lock_guard lock(history.mutex);
  history.undo.erase(doc);
  history.redo.erase(doc);
}

void set_history_view(HistoryState& history, const std::optional<Doc>& view) {
  std::lock_guard lock(history.mutex);
  history.view = view;
}

}  // namespace wq
