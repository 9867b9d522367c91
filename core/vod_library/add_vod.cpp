#include "core/vod_library/add_vod.h"

#include <chrono>
#include <filesystem>
#include <system_error>

#include "core/fetch/resolve_link.h"
#include "core/fetch/web_link.h"
#include "core/store/paths.h"
#include "core/tools/tool_location.h"
#include "core/vod_library/local_file.h"

namespace wq {

namespace fs = std::filesystem;

namespace {

uint64_t now_nanoseconds() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto count = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  return count > 0 ? static_cast<uint64_t>(count) : 0;
}

void remove_quietly(const fs::path& file) {
  std::error_code ignored;
  fs::remove(file, ignored);
}

}  // namespace

Result<StoredVod> add_link_vod(std::mutex& write_lock, LibraryDb& db, std::string_view link,
                               const std::atomic<bool>& cancel) {
  auto accepted = check_web_link(link);
  if (!accepted) return fail(std::move(accepted.error()));
  if (cancel) return fail(Error::canceled());
  const fs::path root = db.paths.root;
  const auto ytdlp = locate_ytdlp(bin_dir(root));
  if (!ytdlp) return fail(std::string(kDownloaderMissing));

  const fs::path probe = probe_json_path(root, now_nanoseconds());
  std::error_code ignored;
  fs::create_directories(probe.parent_path(), ignored);
  auto info = resolve_link(*ytdlp, *accepted, probe, cancel);
  if (cancel) {
    remove_quietly(probe);
    return fail(Error::canceled());
  }
  if (!info) {
    remove_quietly(probe);
    return fail(std::move(info.error()));
  }

  auto stored = [&] {
    std::lock_guard lock(write_lock);
    return store_added_vod(db, *info, std::nullopt);
  }();
  if (stored && stored->created) {
    std::error_code renamed;
    fs::rename(probe, info_json_path(root, stored->record.id), renamed);
    if (renamed) remove_quietly(probe);
  } else {
    remove_quietly(probe);
  }
  return stored;
}

Result<StoredVod> add_local_file(std::mutex& write_lock, LibraryDb& db, const std::string& path) {
  auto file = read_local_file(locate_ffmpeg(bin_dir(db.paths.root)), path, db.paths);
  if (!file) return fail(std::move(file.error()));
  std::lock_guard lock(write_lock);
  return store_added_vod(db, file->info, file->full_path);
}

}  // namespace wq
