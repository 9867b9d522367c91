#include "core/vod_removal/erase_vod.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "core/chat/chat_rows.h"
#include "core/library_files/library_files.h"
#include "core/library_files/media_files.h"
#include "core/media/peaks.h"
#include "core/store/paths.h"
#include "core/store/row_reader.h"
#include "core/storyboards/storyboard_files.h"
#include "core/vod_library/thumbnails.h"
#include "core/vods/vod_files.h"
#include "core/vods/vod_rows.h"

namespace wq {

namespace fs = std::filesystem;

namespace {

constexpr int64_t CHAT_BATCH = 1000;
constexpr int64_t SEGMENT_BATCH = 333;

// Whether the VOD still exists and no item uses it.
Result<bool> still_unused(LibraryDb& db, int64_t vod_id) {
  WQ_TRY(const auto vod, get_vod(db, vod_id));
  if (!vod) return false;
  WQ_TRY(const int64_t pieces, vod_piece_count(db, vod_id));
  return pieces <= 0;
}

void remove_quietly(const fs::path& path) {
  std::error_code error;
  fs::remove(path, error);
}

// Files directly in `folder` whose name `id_of` reads as the VOD's id.
template <typename IdOf>
void remove_files_of(const fs::path& folder, int64_t vod_id, IdOf&& id_of) {
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::error_code kind_error;
    if (it->is_directory(kind_error)) continue;
    if (id_of(it->path()) == std::optional<int64_t>(vod_id)) remove_quietly(it->path());
  }
}

}  // namespace

Result<void> erase_vod_files(LibraryDb& db, int64_t vod_id, bool keep_row,
                             const std::function<void(int64_t)>& drop_storyboards) {
  const fs::path& root = db.paths.root;
  delete_vod_files_in(work_dir(root), vod_id);
  delete_vod_media(root, vod_id);
  WQ_TRY(const auto vod, get_vod(db, vod_id));
  // A received file belongs to the library, but only one that lies in its
  // received folder: a row naming any other path must not delete the
  // user's own file.
  if (vod && vod->received && vod->source_path && inside_folder(*vod->source_path, received_dir(root)))
    remove_quietly(*vod->source_path);
  delete_vod_thumbs(thumb_path(root, ""), vod_id);
  remove_quietly(peaks_path(peaks_dir(root), vod_id));
  if (drop_storyboards) drop_storyboards(vod_id);
  remove_files_of(storyboard_path(root, vod_id, "").parent_path(), vod_id,
                  [](const fs::path& file) { return storyboard_file_vod_id(file.filename().string()); });
  remove_files_of(footage_dir(root), vod_id, [](const fs::path& file) -> std::optional<int64_t> {
    auto span = leading_id_of_file_name(file);
    if (!span) return std::nullopt;
    return span->vod_id;
  });
  remove_quietly(footage_info_json_path(root, vod_id));

  if (!keep_row) {
    WQ_TRY(const int64_t pieces, vod_piece_count(db, vod_id));
    if (pieces < 1) {
      WQ_CHECK(db.conn.run("DELETE FROM vods WHERE id = ?1", vod_id));
      return optimize_search_index(db);
    }
  }
  WQ_CHECK(
      db.conn.run("UPDATE vods SET gone = 1, video_ext = NULL, media_path = NULL WHERE id = ?1", vod_id));
  WQ_CHECK(db.conn.run("DELETE FROM vod_annotations WHERE vod_id = ?1", vod_id));
  WQ_CHECK(db.conn.run("DELETE FROM segments WHERE vod_id = ?1", vod_id));
  WQ_CHECK(fts_optimize(db, "segments_fts"));
  WQ_CHECK(db.conn.run("DELETE FROM stretches WHERE vod_id = ?1", vod_id));
  return optimize_search_index(db);
}

Result<void> erase_vod(const EraseContext& context, int64_t vod_id, bool keep_row,
                       const std::atomic<bool>& stop) {
  if (context.started) context.started(vod_id);
  LibraryDb& db = context.db;
  double divisor = 1;
  {
    std::lock_guard lock(context.write_lock);
    WQ_TRY(const bool unused, still_unused(db, vod_id));
    if (!unused) return {};
    WQ_CHECK(
        db.conn.run("UPDATE vods SET gone = 1, video_ext = NULL, media_path = NULL WHERE id = ?1", vod_id));
    WQ_CHECK(db.conn.run("DELETE FROM vod_annotations WHERE vod_id = ?1", vod_id));
    WQ_TRY(const int64_t chat, count_vod_rows(db, vod_id, "chat"));
    WQ_TRY(const int64_t segments, count_vod_rows(db, vod_id, "segments"));
    if (chat + segments > 0) divisor = static_cast<double>(chat + segments);
  }

  int64_t deleted = 0;
  for (;;) {
    int64_t batch = 0;
    {
      std::lock_guard lock(context.write_lock);
      WQ_TRY(const bool unused, still_unused(db, vod_id));
      if (!unused) return {};
      WQ_TRY(batch, delete_vod_rows_batch(db, "chat", vod_id, CHAT_BATCH));
      if (batch == 0) {
        WQ_TRY(batch, delete_vod_rows_batch(db, "segments", vod_id, SEGMENT_BATCH));
      }
    }
    if (batch == 0) break;
    deleted += batch;
    if (context.progress)
      context.progress(vod_id, std::min(static_cast<double>(deleted) / divisor, 1.0) * 0.95);
    if (stop.load()) return {};
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  if (context.stop_storyboards) context.stop_storyboards(vod_id);
  const auto waited_from = std::chrono::steady_clock::now();
  for (;;) {
    bool running = false;
    {
      std::lock_guard running_lock(context.workers.mutex);
      running = !interrupt_vod(context.workers, vod_id, InterruptLevel::pause).empty();
    }
    if (!running) {
      // The running list is let go first: the threads take only stretches of
      // listed VODs, and this one stays unused while the write lock is held,
      // so none can start on it while its files and rows go.
      std::lock_guard lock(context.write_lock);
      WQ_TRY(const bool unused, still_unused(db, vod_id));
      if (!unused) return {};
      return erase_vod_files(db, vod_id, keep_row, context.drop_storyboards);
    }
    if (stop.load()) return {};
    if (std::chrono::steady_clock::now() - waited_from >= context.stop_wait) {
      // Not a failure: the VOD stays unused, and the next start queues it
      // again, so its files go then.
      std::fprintf(stderr,
                   "VOD %lld: its transcription didn't stop, so its files stay until the next start\n",
                   static_cast<long long>(vod_id));
      return {};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

}  // namespace wq
