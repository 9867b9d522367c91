#pragma once
// Erasing a VOD that left the library and that no item uses: its row is
// marked gone, its chat and transcript rows are deleted in small batches with
// the library's write lock let go between batches (so other writers keep
// working), and last its files and remaining rows go. Runs on the "sweep"
// thread, which takes erase entries from the erase queue.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

#include "core/base/error.h"
#include "core/store/library_db.h"
#include "core/transcription/worker_state.h"

namespace wq {

// The erase queue's entry; found by its VOD id.
struct EraseEntry {
  int64_t vod_id = 0;
  bool keep_row = false;  // leave the row, marked gone
};
inline int64_t job_entry_id(const EraseEntry& entry) {
  return entry.vod_id;
}

struct EraseContext {
  std::mutex& write_lock;
  LibraryDb& db;  // the write connection, guarded by `write_lock`
  WorkerState& workers;
  std::function<void(int64_t vod_id)> started;
  std::function<void(int64_t vod_id, double progress)> progress;
  // Stops the VOD's storyboard build and waits for it (bounded).
  std::function<void(int64_t vod_id)> stop_storyboards;
  // Stops the VOD's storyboard build without waiting.
  std::function<void(int64_t vod_id)> drop_storyboards;
  // How long the VOD's transcription may take to stop.
  std::chrono::milliseconds stop_wait = std::chrono::seconds(10);
};

// Ends early, without error, once `stop` is set, or when the row disappears
// or an item uses the VOD again. When its transcription does not stop within
// `stop_wait` it ends without error too, leaving the files: the VOD, still
// unused, is queued again at the next start. The workers' running list is
// held only to pause them, never while files and rows are deleted.
Result<void> erase_vod(const EraseContext& context, int64_t vod_id, bool keep_row,
                       const std::atomic<bool>& stop);

// The VOD's files and remaining rows; the caller holds the write lock. A
// received file is deleted only inside the library's received folder.
Result<void> erase_vod_files(LibraryDb& db, int64_t vod_id, bool keep_row,
                             const std::function<void(int64_t)>& drop_storyboards = {});

}  // namespace wq
