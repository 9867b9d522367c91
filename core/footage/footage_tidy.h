#pragma once
// The footage folder's sweep: footage can always be fetched again, so files
// that no edit needs and nobody used for an hour go (every use of a footage
// file sets its access time; the later of that and its modified time counts). Clearing takes everything no edit needs at once.
// Files whose names contain ".part" (a download being installed) are never
// touched.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "core/store/library_db.h"

namespace wq {

// A range of a VOD an edit plays, seconds.
struct FootageInUse {
  std::int64_t vod_id = 0;
  double start = 0;
  double end = 0;
};

// The ranges the edits' pieces play; a piece without an end runs to its
// VOD's duration (0 when unknown). Empty when the library can't be read.
std::vector<FootageInUse> footage_in_use(LibraryDb& db);

// Deletes, among the folder's plain files not in use, those unused for over
// an hour (`clear_all`: every one). Failures are passed over.
void sweep_footage(const std::filesystem::path& folder, const std::vector<FootageInUse>& in_use,
                   bool clear_all);

// The bytes of the plain files directly in the folder; 0 when it can't be
// listed.
std::uint64_t footage_folder_bytes(const std::filesystem::path& folder);

}  // namespace wq
