#pragma once
// The library's annotations check: the annotations filter from the file host
// (or the cached one the host confirms), every VOD of the library run
// through it, the host asked only about VODs the filter and their stored
// state leave open (at least half a second apart), and the answers stored.
// One check runs at a time; the setting that allows asking is read again
// before each lookup, and turning it off ends the check there.
//
// Runs on the calling thread; the library's write lock is taken only for
// each short read or write, never across a request or a wait.

#include <chrono>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <vector>

#include "core/base/error.h"
#include "core/base/events.h"
#include "desktop/annotations/annotations_work.h"
#include "desktop/app_core/core_state.h"

namespace wq {

struct LibraryAnnotationsCheck {
  bool asked = false;
  std::uint64_t confirmed = 0;  // VODs looked up on the host
  std::vector<int64_t> found;   // available and never imported
  std::vector<int64_t> newer;   // the host has another version than the imported one
};

// The pause between two lookups.
void wait_between_lookups();

Result<LibraryAnnotationsCheck> check_library_annotations(
    CoreState& core, AnnotationsWork& work, EventSink& events,
    const std::function<void()>& pause = wait_between_lookups);

nlohmann::ordered_json library_check_json(const LibraryAnnotationsCheck& check);

}  // namespace wq
