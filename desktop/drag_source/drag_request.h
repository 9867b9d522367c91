#pragma once
// What a drag command reads before the drag starts, and what keeps the
// dragged files while it runs: the clip ids and drag id of a `drag_clip`
// request's headers, the drag picture from its body, and the hold that
// keeps a dragged clip's or edit's hand-out files from being deleted until
// the drag has ended.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wq {

struct JobBoard;

// The ids of a "clip" header: decimal signed 64-bit integers joined by ","
// with white space allowed around each and an optional sign; visible ASCII
// and tabs only. None for anything else (an empty part included).
std::optional<std::vector<int64_t>> clip_ids_from_header(std::optional<std::string_view> header);

// The drag id of a "drag" header: a decimal unsigned 64-bit integer with an
// optional "+"; none when missing or unreadable.
std::optional<uint64_t> drag_id_from_header(std::optional<std::string_view> header);

// Whether a request body can be the drag picture: 4 bytes to just under
// 2 MiB, beginning as a PNG does. Its decoding is tried when the drag
// starts; a picture that doesn't decode leaves the drag without one.
bool usable_drag_picture(std::string_view body);

// Counts the ids as dragged (each clip or edit once per drag) on the job
// board until released; released exactly once, at the latest when dropped.
class DragHold {
 public:
  DragHold(JobBoard& jobs, std::vector<int64_t> ids);
  DragHold(const DragHold&) = delete;
  DragHold& operator=(const DragHold&) = delete;
  ~DragHold() { release(); }
  void release();

 private:
  JobBoard* jobs_;
  std::vector<int64_t> ids_;
  bool held_ = true;
};

}  // namespace wq
