#pragma once
// Taking a VOD out of the library: its whole clip goes, so the VOD is no
// longer listed, and when its video goes too its chat and transcript rows are
// deleted at once, in batches. What happens to its files and remaining rows
// afterwards is the erase's business (`erase_vod`, `erase_vod_files`).

#include <cstdint>
#include <mutex>

#include "core/base/error.h"
#include "core/store/library_db.h"

namespace wq {

// Deletes the VOD's whole clip; the schema's cascades take its piece with it.
Result<void> unlist_vod(LibraryDb& db, int64_t vod_id);

// Deletes the VOD's chat rows 1000 at a time, then its transcript rows 333 at
// a time, taking `write_lock` for each batch only, so other writers get in
// between.
Result<void> delete_vod_text_rows(std::mutex& write_lock, LibraryDb& db, int64_t vod_id);

}  // namespace wq
