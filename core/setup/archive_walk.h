#pragma once
// Reading a downloaded archive entry by entry with libarchive: zip (a zip's
// central directory order) and tar under any compression libarchive knows
// (xz, bzip2, gzip). The caller looks at each entry's name and type and
// writes out only the ones it wants, where it chooses.

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>

#include "core/base/error.h"

struct archive;

namespace wq {

struct ArchiveItem {
  enum class Type { file, folder, symlink, hardlink, other };
  std::string name;  // as text (bytes that are not UTF-8 replaced), backslashes as slashes
  Type type = Type::other;
  std::string link_target;  // a symbolic or hard link's target
};

// The bytes of the entry being visited.
class ArchiveItemData {
 public:
  explicit ArchiveItemData(archive* reader) : reader_(reader) {}
  // Writes the entry's bytes to a new file at `destination` (an existing
  // file there is replaced; a link there is replaced, never followed).
  Result<void> write_to(const std::filesystem::path& destination, mode_t mode);

 private:
  archive* reader_;
};

// Calls `visit` for each entry in order until it answers true (stop) or an
// error, which ends the walk with that error. Fails with the reader's error
// for a damaged archive.
using ArchiveVisit = std::function<Result<bool>(const ArchiveItem&, ArchiveItemData&)>;
Result<void> walk_archive(const std::filesystem::path& archive_path, const ArchiveVisit& visit);

// Whether an entry name may be taken at all: not absolute, no ".."
// component, not a folder.
bool is_plain_relative(const std::string& name);

}  // namespace wq
