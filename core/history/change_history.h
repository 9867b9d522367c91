#pragma once
// The undo history of the run: per document, the steps a change recorded
// (the snapshots before and after it, the command's label) oldest first, and
// the steps undone, waiting to be redone. It lives in memory only and starts
// empty at every run.
//
// Lock order: the library's write lock before the history's lock; recording
// runs under the command's write lock and takes the history's inside it.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/clips/clip_record.h"
#include "core/history/doc_snapshot.h"
#include "core/store/library_db.h"

namespace wq {

struct HistoryEntry {
  Doc doc;
  // The document in view when the step was recorded; none when nothing was
  // or it was the changed document itself.
  std::optional<Doc> view;
  // The redo list of `doc` that recording this step took out.
  std::vector<HistoryEntry> discarded_redo;
  DocSnapshot before;
  DocSnapshot after;
  std::string label;
  int64_t revision = 0;  // the document's after the step (a VOD's: its whole clip's); 0 when unread
  uint64_t sequence = 0;
};

struct HistoryState {
  // A document's undo list keeps this many steps at most.
  static constexpr size_t MAX_STEPS = 200;

  std::mutex mutex;
  std::optional<Doc> view;  // what the user is looking at
  std::map<Doc, std::vector<HistoryEntry>> undo;
  std::map<Doc, std::vector<HistoryEntry>> redo;
  uint64_t sequence = 0;
};

// Records the change of `doc` that `before` (taken before it) shows, unless
// the document is gone, the snapshot couldn't be taken, or nothing changed.
// Never fails: errors drop the step.
void record_history(HistoryState& history, LibraryDb& db, const Doc& doc, std::string_view label,
                    std::optional<DocSnapshot> before);
// Takes back the document's newest step when `now` is the state it was
// recorded from (a mark placed and removed again with nothing in between):
// the step goes and the redo list it discarded, if any, comes back; the
// sequence is left alone. False when there is no such step.
bool withdraw_newest_step(HistoryState& history, const Doc& doc, const DocSnapshot& now);
// The document's revision as a step records it (a VOD's: its whole clip's);
// 0 when it can't be read.
int64_t document_revision(LibraryDb& db, const Doc& doc);

// Undo takes steps from the undo lists and restores their before side; redo
// from the redo lists and restores the after side. The caller holds the
// history's lock for these three.
enum class HistoryDirection { undo, redo };
// The newest step among the view's own list and the lists whose newest step
// was recorded while the view was on screen, taken off its list.
std::optional<HistoryEntry> take_history_step(HistoryState& history, const Doc& view,
                                              HistoryDirection direction);
// A step whose restore failed goes back to the end of its list.
void put_back_history_step(HistoryState& history, HistoryEntry step, HistoryDirection direction);
// A restored step: the clips made anew under new ids are renamed in every
// step left, and the step moves to the other side with a new sequence and
// the document's revision now.
void file_restored_step(HistoryState& history, HistoryEntry step, HistoryDirection direction,
                        int64_t revision, const std::vector<std::pair<int64_t, int64_t>>& id_map);

// Drops the document's undo and redo lists.
void forget_history(HistoryState& history, const Doc& doc);
// The document in view (none: nothing).
void set_history_view(HistoryState& history, const std::optional<Doc>& view);

}  // namespace wq
