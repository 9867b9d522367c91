/*
 * Keeps undo and redo steps for each document, every step holding the document's state before and
 * after a change. The caller takes the first snapshot, makes the change and then calls
 * record_history, which takes the second one itself. A new step clears the document's redo list
 * but carries it along, so that withdraw_newest_step can put it back. The history's mutex guards
 * the lists, the view and the sequence counter.
 */
#include "core/clips/change_history.h"

#include "core/clips/clip_rows.h"
#include "core/clips/revision_check.h"

namespace wq {
namespace {

// A VOD's revision is that of its whole clip. A missing clip and a failed read both give 0.
int64_t revision_after(LibraryDb& db, const Doc& doc) {
  std::optional<int64_t> clip = doc.id;
  if (doc.kind == Doc::Kind::vod) {
    auto whole = whole_clip_of_vod(db, doc.id);
    clip = whole ? *whole : std::nullopt;
  }
  if (!clip) return 0;
  auto revision = clip_revision(db, *clip);
  return revision && *revision ? **revision : 0;
}

}  // namespace

void record_history(HistoryState& history, LibraryDb& db, const Doc& doc, std::string_view label,
                    std::optional<DocSnapshot> before) {
  if (!before) return;
  auto after = snapshot_clip(db, doc);
  // A change that left the state as it was makes no step and keeps the redo list.
  if (!after || !*after || same_doc_state(*before, **after)) return;
  HistoryEntry entry{doc, std::nullopt, {}, std::move(*before), std::move(**after), std::string(label),
                     revision_after(db, doc), 0};
  // Locked only after the database reads above, so other users of the history don't wait for them.
  std::lock_guard lock(history.mutex);
  entry.sequence = ++history.sequence;
  if (auto redo = history.redo.find(doc); redo != history.redo.end()) {
    entry.discarded_redo = std::move(redo->second);
    history.redo.erase(redo);
  }
  if (history.view != doc) entry.view = history.view;
  std::vector<HistoryEntry>& steps = history.undo[doc];
  // At the limit the oldest step makes room for the new one.
  if (steps.size() >= HistoryState::MAX_STEPS) steps.erase(steps.begin());
  steps.push_back(std::move(entry));
}

bool withdraw_newest_step(HistoryState& history, const Doc& doc, const DocSnapshot& now) {
  std::lock_guard lock(history.mutex);
  auto steps = history.undo.find(doc);
  // Withdraws only when the document is back in the state before its newest step; otherwise the
  // step still describes a real change.
  if (steps == history.undo.end() || steps->second.empty() || !same_doc_state(steps->second.back().before, now))
    return false;
  HistoryEntry step = std::move(steps->second.back());
  steps->second.pop_back();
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
