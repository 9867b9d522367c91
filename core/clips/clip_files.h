#pragma once
// Getting rid of a clip's files: its render file, the copies handed out of
// it into the clip's folder (clips/<clip id>), the folder once empty, and its
// picture. A render file lies directly in the library's clips folder; one
// anywhere else is never deleted. A file that can't be deleted joins the
// leftovers list and is tried again later.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "core/base/error.h"
#include "core/store/library_db.h"

namespace wq {

// The files of a removed clip or edit: with a render file inside the clips
// folder, first its copies in the clip's folder unless the render was ever
// handed out (`handed_out`), then the file; then the folder when empty.
void delete_clip_files(const std::filesystem::path& root, int64_t clip_id,
                       const std::optional<std::filesystem::path>& file, bool handed_out);

// A clip's former render file after a new one took its place: its copies go
// too unless the render was handed out or a drag holds the clip (`held`),
// then the clip's folder when empty. Fails only on reading the render row.
Result<void> discard_clip_render(LibraryDb& db, int64_t clip_id, const std::filesystem::path& old_file, bool held);

// The same in two steps around the transaction that records the new render:
// what to delete is read inside it, and the files go only once it
// committed, so a failed commit never leaves the row on a deleted file.
struct FormerRender {
  int64_t clip_id = 0;
  std::filesystem::path file;
  bool keep_copies = false;  // the render was handed out, or a drag holds the clip
};
Result<FormerRender> former_render(LibraryDb& db, int64_t clip_id, const std::filesystem::path& old_file,
                                   bool held);
void delete_former_render(const std::filesystem::path& root, const FormerRender& former);

}  // namespace wq
