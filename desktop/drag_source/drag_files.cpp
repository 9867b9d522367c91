/*
 * Collects the paths of dragged files by polling each item's state between runs of the caller's
 * pump, and turns paths into a URI list. Nothing is kept between rounds: each one rebuilds its
 * result from the items.
 */
#include "desktop/drag_source/drag_files.h"

#include <glib.h>

namespace wq {

HandedFiles wait_for_files(const std::vector<std::unique_ptr<DragItem>>& items,
                           std::chrono::milliseconds bound,
                           const std::function<void(std::chrono::milliseconds)>& pump,
                           const std::function<bool()>& ended) {
  const auto start = std::chrono::steady_clock::now();
  // Asked once, before the loop. The rounds below only read, so a file that fails later isn't
  // started again.
  for (const auto& item : items) {
    if (std::holds_alternative<DragFileNotMadeYet>(item->state())) item->start_making();
  }
  for (;;) {
    HandedFiles handed;
    if (ended()) {
      handed.all_made = false;
      return handed;
    }
    for (const auto& item : items) {
      DragFileState state = item->state();
      if (const auto* made = std::get_if<DragFileMade>(&state)) {
        handed.paths.push_back(made->path);
      } else if (const auto* failed = std::get_if<DragFileFailed>(&state)) {
        // A failure leaves `all_made` true, so a failed file doesn't prolong the wait.
        if (!handed.failure) handed.failure = failed->text;
      } else {
        handed.all_made = false;
      }
    }
    auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    if (handed.all_made || waited >= bound) return handed;
    // With a bound of 250 ms and 180 ms waited, the pump gets 70 ms rather than a full 100.
    pump(std::min(std::chrono::milliseconds(100), bound - waited));
  }
}

std::string uri_list_of(const std::vector<std::string>& paths) {
  std::string list;
  for (const std::string& path : paths) {
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    // A path that has no URI form, such as a relative one, is left out and the rest still go.
    if (!uri) continue;
    list += uri;
    list += "\r\n";
    g_free(uri);
  }
  return list;
}

}  // namespace wq
