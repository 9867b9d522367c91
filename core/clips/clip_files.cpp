/*
 * Deletes a clip's render, the copies handed out of it and its emptied folder. For a replaced
 * render, whether the copies stay is worked out from the database first and carried in a
 * FormerRender, so the deletion itself reads no render row and can run after a commit.
 */
#include "core/clips/clip_files.h"

#include "core/clips/render_rows.h"
#include "core/library_files/leftovers.h"
#include "core/store/paths.h"
#include "core/store/row_reader.h"

namespace wq {
namespace fs = std::filesystem;

namespace {

void remove_if_empty(const fs::path& folder) {
  std::error_code ignored;
  // Removing a folder that still holds something fails, and that error is dropped, so kept copies
  // keep their folder.
  fs::remove(folder, ignored);
}

}  // namespace

void delete_clip_files(const fs::path& root, int64_t clip_id, const std::optional<fs::path>& file,
                       bool handed_out) {
  if (file && path_within(*file, clips_dir(root))) {
    if (!handed_out) delete_clip_folder(root, clip_id, *file);
    delete_or_remember(*file);
  }
  remove_if_empty(clip_dir(root, clip_id));
}

Result<FormerRender> former_render(LibraryDb& db, int64_t clip_id, const fs::path& old_file, bool held) {
  WQ_TRY(const bool handed_out, render_was_handed_out(db, clip_id));
  return FormerRender{clip_id, old_file, handed_out || held};
}

void delete_former_render(const fs::path& root, const FormerRender& former) {
  if (!former.keep_copies) delete_clip_folder(root, former.clip_id, former.file);
  delete_or_remember(former.file);
  remove_if_empty(clip_dir(root, former.clip_id));
}

Result<void> discard_clip_render(LibraryDb& db, int64_t clip_id, const fs::path& old_file, bool held) {
  // A failed read returns here, before any file is touched.
  WQ_TRY(const FormerRender former, former_render(db, clip_id, old_file, held));
  delete_former_render(db.paths.root, former);
  return {};
}

}  // namespace wq
