#pragma once
// The files a drag out of the window hands to a receiver, as the
// `text/uri-list` it asks for. A file that isn't made yet is waited for
// with the main loop still running (the window keeps painting), but only so
// long: receivers give up on a drag after about 30 s.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/drag_source/drag_item.h"

namespace wq {

inline constexpr std::chrono::milliseconds drag_wait_bound{20'000};

struct HandedFiles {
  std::vector<std::string> paths;      // the made files, in drag order
  bool all_made = true;                // false when the wait ran out first
  std::optional<std::string> failure;  // the first file that couldn't be made
};

// Asks every file not made yet to start making, then reads their states
// until none is still being made, `bound` has passed or `ended` holds (the
// drag ended while `pump` ran), calling `pump` with the longest time it may
// run between two reads. Nothing is read once `ended` holds.
HandedFiles wait_for_files(
    const std::vector<std::unique_ptr<DragItem>>& items, std::chrono::milliseconds bound,
    const std::function<void(std::chrono::milliseconds)>& pump,
    const std::function<bool()>& ended = [] { return false; });

// The `text/uri-list` of local paths: one `file://` URI per line, CR LF
// after each.
std::string uri_list_of(const std::vector<std::string>& paths);

}  // namespace wq
