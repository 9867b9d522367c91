#pragma once
// Files the program deleted but couldn't (for example a rendered clip that
// another program still reads): remembered in one process-wide list, mirrored
// in `<root>/leftovers.json`, and tried again at start, after each clip job
// and edit render, and at exit. A remembered file that has changed since
// (another size or modified time) is no longer taken for ours and is dropped
// from the list without being deleted.
//
// Every operation takes the list's one lock for its whole length, including
// the retried deletions and the writing of the file; it is the last lock
// the exit sequence takes, so callers may hold the library's write lock (or
// any other) around these calls, never the other way round. Nothing here
// fails the caller: deletion failures keep the entry, saving failures write
// one line to standard error.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/file_facts.h"
#include "core/base/file_ops.h"

namespace wq {

// One file still to delete, with what it looked like when it was remembered.
struct Leftover {
  std::filesystem::path path;
  std::uint64_t size = 0;
  std::optional<FileTime> modified;

  friend bool operator==(const Leftover&, const Leftover&) = default;
};

// `leftovers.json`'s text: a JSON array without whitespace of
// {"path","size","modified":null|{"secs_since_epoch","nanos_since_epoch"}}.
// Fails with "path contains invalid UTF-8 characters" for a path that isn't
// UTF-8 and "SystemTime must be later than UNIX_EPOCH" for a time before 1970.
Result<std::string> leftovers_json(const std::vector<Leftover>& entries);
// Reads that text back; anything malformed fails the whole text.
Result<std::vector<Leftover>> parse_leftovers_json(std::string_view text);

class LeftoverList {
 public:
  // `ops` deletes and renames; tests give one that fails chosen calls.
  explicit LeftoverList(FileOps& ops = real_file_ops()) : ops_(ops) {}

  // At start: takes over the entries of `<root>/leftovers.json` that lie in
  // `<root>/clips` and aren't listed yet (a missing or malformed file adds
  // nothing), saves to that file from now on, and retries every deletion.
  void load(const std::filesystem::path& root);
  // Retries every deletion: drops entries whose file is gone, changed or
  // deleted now, keeps those still undeletable, then saves the list.
  void tidy();
  // Remembers `path` with its current size and modified time, replacing any
  // entry of that path; nothing happens when its metadata can't be read.
  void remember(const std::filesystem::path& path);
  // Drops every entry of `path` (so a new file made there isn't deleted later).
  void forget(const std::filesystem::path& path);
  // Deletes the file; remembers it when that fails and the file still exists.
  void delete_or_remember(const std::filesystem::path& path);
  // In `<root>/clips/<clip id>` (a real folder, not a link), deletes every
  // regular file with the same size and modified time as `render_file` (the
  // copies and links handed out of it), remembering those that stay.
  void delete_clip_folder(const std::filesystem::path& root, std::int64_t clip_id,
                          const std::filesystem::path& render_file);

  std::vector<Leftover> entries() const;
  // Where the list is saved; none until `load`.
  std::optional<std::filesystem::path> file() const;

 private:
  void retain_locked();
  void save_locked();
  void remember_locked(const std::filesystem::path& path);

  FileOps& ops_;
  mutable std::mutex mutex_;
  std::vector<Leftover> entries_;
  std::optional<std::filesystem::path> file_;
};

// The one list of the process, deleting through the real file system.
LeftoverList& leftover_list();

// The operations on the process-wide list, under the names the rest of the
// program uses.
inline void load_leftovers(const std::filesystem::path& root) {
  leftover_list().load(root);
}
inline void tidy_leftovers() {
  leftover_list().tidy();
}
inline void remember_leftover(const std::filesystem::path& path) {
  leftover_list().remember(path);
}
inline void forget_leftover(const std::filesystem::path& path) {
  leftover_list().forget(path);
}
inline void delete_or_remember(const std::filesystem::path& path) {
  leftover_list().delete_or_remember(path);
}
inline void delete_clip_folder(const std::filesystem::path& root, std::int64_t clip_id,
                               const std::filesystem::path& render_file) {
  leftover_list().delete_clip_folder(root, clip_id, render_file);
}

}  // namespace wq
