#pragma once
// The few file operations whose failure the program must survive: writing a
// small file, moving, linking, deleting and creating folders. Code that writes,
// moves or deletes its files takes a `FileOps&` so tests can make any one call fail (on
// Linux an open file never blocks a rename or a delete, and tests run as root,
// so the failures can't be provoked any other way). `real_file_ops()` is the
// one used outside tests. Implementations must be thread-safe.
//
// Failures carry the phrase of `system_error` ("it isn't there").

#include <filesystem>
#include <string_view>

#include "core/base/error.h"

namespace wq {

class FileOps {
 public:
  virtual ~FileOps() = default;

  // Creates or empties the file, writes all the bytes and flushes them to
  // disk. A new file gets mode 0644 (less the umask), or 0600 when
  // `owner_only`, which also tightens an existing file. Never follows a link.
  virtual Result<void> write_synced(const std::filesystem::path& path, std::string_view bytes,
                                    bool owner_only);

  // Renames a file or folder, replacing an existing file at `to`.
  virtual Result<void> rename(const std::filesystem::path& from, const std::filesystem::path& to);
  // Renames a file or folder only when nothing exists at `to`; fails with
  // "something of that name is already there" otherwise. Never replaces anything, also not in a race.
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

// Writes every byte to an open file, retrying interrupted and short writes;
// fails with the system's error.
Result<void> write_to_fd(int fd, std::string_view bytes);

// How `write_file_whole` writes one file.
struct WholeFileWrite {
  // Where the bytes go first; "<file>.part" when empty.
  std::filesystem::path temporary;
  // Readable by the owner only (a file holding a secret).
  bool owner_only = false;
};

// The one way to write a small file whole: the bytes go to the temporary
// file, are flushed to disk, and the temporary file is renamed over `file`,
// so a reader sees the old file or the new one, never a part. On a failure
// `file` is untouched; a temporary file that was written stays behind.
Result<void> write_file_whole(FileOps& ops, const std::filesystem::path& file, std::string_view bytes,
                              const WholeFileWrite& how = {});

}  // namespace wq
