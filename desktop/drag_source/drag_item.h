#pragma once
// What the drag source asks of each file it offers when the user drags out
// of the window into another application: its name, its state (the file may
// not exist yet when the drag starts), and to start making it when the
// receiver wants the contents.

#include <optional>
#include <string>
#include <variant>

namespace wq {

struct DragFileMade {
  std::string path;
  bool operator==(const DragFileMade&) const = default;
};
struct DragFileNotMadeYet {
  std::optional<double> progress;  // 0 to 1, when known
  bool operator==(const DragFileNotMadeYet&) const = default;
};
struct DragFileFailed {
  std::string text;  // one sentence for the user
  bool operator==(const DragFileFailed&) const = default;
};
using DragFileState = std::variant<DragFileMade, DragFileNotMadeYet, DragFileFailed>;

class DragItem {
 public:
  virtual ~DragItem() = default;
  virtual std::string name() const = 0;
  virtual DragFileState state() const = 0;
  // The file's uniform type identifier (for receivers that ask for one).
  virtual std::string type_identifier() const = 0;
  // The drag source is done with the item.
  virtual void release() = 0;
  virtual void start_making() = 0;
};

}  // namespace wq
