/*
 * Turns a pasted link, a file on this computer or a received file into a VOD row. The slow work,
 * yt-dlp or FFmpeg, runs first and without the write lock, which is then held just for the
 * database steps. Links and local files are stored through replace_stale_vod, received files
 * through store_received_vod. Files get their final names after the store, because those names are
 * built from the new row's id.
 */
#include "core/vod_library/add_vod.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "core/fetch/resolve_link.h"
#include "core/fetch/web_link.h"
#include "core/library_files/media_types.h"
#include "core/store/paths.h"
#include "core/store/row_reader.h"
#include "core/tools/tool_location.h"
#include "core/vod_library/local_file.h"
#include "core/vods/vod_rows.h"

namespace wq {

namespace fs = std::filesystem;

namespace {

// Makes each add's probe file name its own. A clock set before 1970 gives a negative count, which
// the unsigned cast would turn into a huge number, so it becomes 0.
uint64_t now_nanoseconds() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto count = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  return count > 0 ? static_cast<uint64_t>(count) : 0;
}

// The error_code overload doesn't throw, so a failed cleanup can't hide the result the caller is
// about to return.
void remove_quietly(const fs::path& file) {
  std::error_code ignored;
  fs::remove(file, ignored);
}

}  // namespace

Result<StoredVod> replace_stale_vod(const Intake& intake, const VodInfo& info,
                                    const std::optional<std::string>& source_path) {
  // The erase takes the write lock batch by batch, so it runs between two
  // short holds of the lock, never under one.
  auto stale = [&] {
    std::lock_guard lock(intake.write_lock);
    return find_stale_copy(intake.db, info);
  }();
  if (!stale) return fail(std::move(stale.error()));
  // The mutex isn't recursive: an erase that locks it would deadlock if this thread still held it
  // here, which is why the lookup's lock ends with the lambda.
  if (*stale && intake.erase_stale) WQ_CHECK(intake.erase_stale(**stale));
  std::lock_guard lock(intake.write_lock);
  return store_added_vod(intake.db, info, source_path);
}

Result<StoredVod> add_link_vod(const Intake& intake, std::string_view link, const std::atomic<bool>& cancel) {
  auto accepted = check_web_link(link);
  if (!accepted) return fail(std::move(accepted.error()));
  if (cancel) return fail(Error::canceled());
  const fs::path root = intake.db.paths.root;
  const auto ytdlp = locate_ytdlp(bin_dir(root));
  if (!ytdlp) return fail(std::string(kDownloaderMissing));

  const fs::path probe = probe_json_path(root, now_nanoseconds());
  std::error_code ignored;
  fs::create_directories(probe.parent_path(), ignored);
  auto info = resolve_link(*ytdlp, *accepted, probe, cancel);
  // Cancel is looked at before the result, so a canceled add answers "canceled" whether yt-dlp
  // finished or failed.
  if (cancel) {
    remove_quietly(probe);
    return fail(Error::canceled());
  }
  if (!info) {
    remove_quietly(probe);
    return fail(std::move(info.error()));
  }

  auto stored = replace_stale_vod(intake, *info, std::nullopt);
  // A VOD that was already there keeps its own info file, and this probe is dropped.
  if (stored && stored->created) {
    std::error_code renamed;
    fs::rename(probe, info_json_path(root, stored->record.id), renamed);
    // The row is stored by now, so a failed rename costs the info file and not the add.
    if (renamed) remove_quietly(probe);
  } else {
    remove_quietly(probe);
  }
  return stored;
}

Result<StoredVod> add_local_file(const Intake& intake, const std::string& path) {
  const LibraryPaths& paths = intake.db.paths;
  auto file = read_local_file(locate_ffmpeg(bin_dir(paths.root)), path, paths);
  if (!file) return fail(std::move(file.error()));
  return replace_stale_vod(intake, file->info, file->full_path);
}

Result<void> move_file(FileOps& ops, const fs::path& source, const fs::path& target) {
  // A hard link fails with EEXIST when the target exists. That error goes straight back with the
  // source untouched; other failures, such as two different file systems, try the rename.
  auto linked = ops.hard_link(source, target);
  if (linked) return ops.remove_file(source);
  if (linked.error().system_errno() == EEXIST) return linked;
  return ops.rename_no_replace(source, target);
}

Result<StoredVod> receive_file(const Intake& intake, const std::string& path, FileOps& ops) {
  const LibraryPaths& paths = intake.db.paths;
  auto file = read_local_file(locate_ffmpeg(bin_dir(paths.root)), path, paths, true);
  if (!file) return fail(std::move(file.error()));
  auto stored = [&] {
    std::lock_guard lock(intake.write_lock);
    return store_received_vod(intake.db, file->info, file->full_path);
  }();
  if (!stored) return stored;

  // The library reads a received file's extension in lower case, so the
  // file is moved to that name, and its link follows it there.
  const std::string name = fs::path(file->full_path).filename().string();
  const auto extension = file_extension_of(name);
  const auto kept_extension = extension ? usable_extension(*extension) : std::nullopt;
  // Without a usable extension there is no name to move to, so the VOD keeps the path it was
  // stored with.
  if (!kept_extension) return stored;
  const int64_t vod_id = stored->record.id;
  const fs::path target = received_file_path(paths.root, vod_id, *kept_extension);
  auto moved = ops.create_directories(target.parent_path());
  if (moved) moved = move_file(ops, file->full_path, target);
  if (!moved) {
    std::fprintf(stderr, "VOD %lld: its received file stays where it arrived: %s\n",
                 static_cast<long long>(vod_id), moved.error().text().c_str());
    return stored;
  }

  std::lock_guard lock(intake.write_lock);
  // Runs after the move succeeded, so the row names the new place once the file is there. ?3 fills
  // both the source path and the link.
  WQ_CHECK(intake.db.conn.run("UPDATE vods SET source_path = ?3, url = ?3, received_ext = ?2 WHERE id = ?1",
                              vod_id, *kept_extension, target.string()));
  WQ_TRY(auto fresh, get_vod(intake.db, vod_id));
  // The caller gets the row as it is after the update; if it has gone meanwhile, the record from
  // the store stands.
  if (fresh) stored->record = std::move(*fresh);
  return stored;
}

}  // namespace wq
