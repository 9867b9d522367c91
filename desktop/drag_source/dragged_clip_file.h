#pragma once
// The drag item of one clip's or edit's file. A drag shares one list of its
// files' states among its items (a states function answering every file's
// state in the drag's order); each item answers its own entry, adding the
// clips job's progress while the file is still being made, and passes a
// request to start making on to the drag.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "desktop/drag_source/drag_item.h"

namespace wq {

struct JobBoard;

// One file's state in a drag's list.
struct DraggedFileGone {
  bool operator==(const DraggedFileGone&) const = default;
};
using DraggedFileStatus = std::variant<DragFileMade, DragFileNotMadeYet, DragFileFailed, DraggedFileGone>;
using DragStates = std::function<std::vector<DraggedFileStatus>()>;
using DragStartMaking = std::function<void()>;

// The uniform type identifier of a file name by its extension.
std::string_view uniform_type_of(std::string_view file_name);

class DraggedClipFile : public DragItem {
 public:
  struct Source {
    bool made_by_clips_job = false;
    int64_t clip_id = 0;
    std::string file_name;
    std::size_t position = 0;  // in the drag, 0 for the first file
  };

  DraggedClipFile(Source source, std::shared_ptr<const DragStates> states,
                  std::shared_ptr<const DragStartMaking> start, std::shared_ptr<JobBoard> jobs);

  std::string name() const override { return source_.file_name; }
  DragFileState state() const override;
  std::string type_identifier() const override { return std::string(uniform_type_of(source_.file_name)); }
  void release() override {}
  void start_making() override;

 private:
  Source source_;
  std::shared_ptr<const DragStates> states_;
  std::shared_ptr<const DragStartMaking> start_;
  std::shared_ptr<JobBoard> jobs_;
};

}  // namespace wq
