/*
 * Deletes a VOD's clip and its text rows; a failed batch ends the work but leaves earlier batches
 * deleted.
 */
#include "core/vod_removal/vod_removal.h"

#include <chrono>
#include <thread>

#include "core/chat/chat_rows.h"
#include "core/store/row_reader.h"
#include "core/vods/vod_rows.h"

namespace wq {

Result<void> unlist_vod(LibraryDb& db, int64_t vod_id) {
  return db.conn.run("DELETE FROM clips WHERE whole_of = ?1", vod_id);
}

Result<void> delete_vod_text_rows(std::mutex& write_lock, LibraryDb& db, int64_t vod_id) {
  for (const auto& [table, batch] : {std::pair{"chat", 1000}, std::pair{"segments", 333}}) {
    for (;;) {
      int64_t deleted = 0;
      {
        std::lock_guard lock(write_lock);
        WQ_TRY(deleted, delete_vod_rows_batch(db, table, vod_id, batch));
      }
      // An empty batch ends the table: 2500 chat rows go as 1000, 1000, 500, then 0. The pause
      // below runs with the lock released.
      if (deleted == 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  return {};
}

}  // namespace wq
