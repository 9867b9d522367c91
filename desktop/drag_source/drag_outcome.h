#pragma once
// How a drag out of the window ended, from what the drag saw on its way:
// whether it was called off, dropped back on the window, dropped where
// nobody took it, or taken by another program, and whether that program got
// the files. The page hears it as `drag-ended`.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace wq {

enum class DragEnding { called_off, back, nowhere, elsewhere };

// What one drag saw, written as it happened.
struct DragFacts {
  bool called_off = false;                // Escape, or the drag was cancelled
  bool own_drop = false;                  // let go over a window of this program
  bool taken = false;                     // a program under the cursor took the drop
  bool paths_given = false;               // a receiver got the list of files after the drop
  bool paths_refused = false;             // a receiver asked while a file was not made
  std::optional<std::string> failure{};   // a file that couldn't be made
  std::optional<std::string> receiver{};  // the receiving program's name, when looked up
};

// The outcome the page is told: `drag-ended`'s record.
struct DragEnded {
  std::optional<uint64_t> drag;
  bool delivered = false;
  std::optional<std::string> failed;
  bool finished_only = false;           // it took the drop but only takes finished files
  std::optional<std::string> receiver;  // set with `finished_only`
  DragEnding ending = DragEnding::nowhere;
};

DragEnded drag_ended(const DragFacts& facts, std::optional<uint64_t> drag);

// The payload of `drag-ended`: drag, delivered, failed, finished_only,
// receiver, resolve (always null here), in this order.
nlohmann::ordered_json drag_ended_json(const DragEnded& ended);

// The display name of the program running as `pid`: its executable's name
// without its extension, the first letter in upper case; none when it can't
// be read.
std::optional<std::string> receiver_name(int64_t pid);

}  // namespace wq
