#pragma once
// The few file operations whose failure the library store must survive:
// moving, linking, deleting and creating folders. Code that moves or deletes
// library files takes a `FileOps&` so tests can make any one call fail (on
// Linux an open file never blocks a rename or a delete, and tests run as root,
// so the failures can't be provoked any other way). `real_file_ops()` is the
// one used outside tests. Implementations must be thread-safe.
//
// Failures carry the system's message ("No such file or directory").

#include <filesystem>

#include "core/base/error.h"

namespace wq {

class FileOps {
 public:
  virtual ~FileOps() = default;

  // Renames a file or folder, replacing an existing file at `to`.
  virtual Result<void> rename(const std::filesystem::path& from, const std::filesystem::path& to);
  // Renames a file or folder only when nothing exists at `to`; fails with
  // "File exists" otherwise. Never replaces anything, also not in a race.
  virtual Result<void> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);
  // Makes `link` a new hard link to the file `target`; fails when `link` exists.
  virtual Result<void> hard_link(const std::filesystem::path& target, const std::filesystem::path& link);
  // Deletes a file or a link (never a folder).
  virtual Result<void> remove_file(const std::filesystem::path& path);
  // Creates a folder with all its missing parents; an existing folder is no error.
  virtual Result<void> create_directories(const std::filesystem::path& path);
};

// The operations of the system itself.
FileOps& real_file_ops();

// The error for a failed system call, from its errno value.
Error system_error(int errno_value);

}  // namespace wq
