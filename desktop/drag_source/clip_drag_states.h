#pragma once
// What a drag of clips tells the drag source about their files while it
// runs: each clip's state read under the library's write lock, taken only
// briefly (a receiver asking must not wait behind a long render step), and
// a made clip's file handed out under its readable name in the clip's
// folder as a hard link. Where no link can be made (a library on exFAT or
// FAT) the render itself is offered and counted as handed out for good: a
// copy of a whole render would hold up the window that asked.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "desktop/drag_source/dragged_clip_file.h"

namespace wq {

struct CoreState;
struct LibraryDb;

struct DraggedClip {
  int64_t id;
  std::string name;  // the hand-out name
};

// The write lock, given up after 50 ms of trying (not owned then).
std::unique_lock<std::mutex> lock_briefly(std::mutex& mutex);

// Made (its render, ready and there), not made yet (waiting or cutting), or
// failed with its sentence.
DraggedFileStatus clip_file_state(LibraryDb& db, int64_t id);

// Every dragged clip's state in the drag's order; a clip whose state can't
// be read within the lock's bound counts as not made for this call.
std::vector<DraggedFileStatus> clip_drag_states(CoreState& core, const std::vector<DraggedClip>& clips);

}  // namespace wq
