/*
 * Decides which footage files may go and deletes them. The library's edit pieces become ranges in
 * seconds, and the sweep compares these with the range told by a file's name. Files that overlap
 * no range become candidates, which are judged by age and then by a byte budget. The caller passes
 * the ranges from the first step to the second, so the sweep itself doesn't touch the library.
 */
#include "core/footage/footage_tidy.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <optional>
#include <system_error>

#include "core/base/file_facts.h"
#include "core/base/flicks.h"
#include "core/clips/clip_rows.h"
#include "core/library_files/library_files.h"

namespace wq {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kAgeLimit = 1h;

struct Candidate {
  fs::path path;
  FileTime used;
  std::uint64_t size = 0;
};

// Both ranges are half open, so ranges that merely touch don't overlap. With a piece from 250 to
// 400 s, a file of 0 to 300 s is in use (300 > 250 and 0 < 400), while one of 400 to 500 s isn't
// (400 < 400 fails). A file whose name gives no span counts as not in use.
bool overlaps_use(const fs::path& path, const std::vector<FootageInUse>& in_use) {
  auto span = leading_id_of_file_name(path);
  if (!span) return false;
  return std::ranges::any_of(in_use, [&](const FootageInUse& use) {
    return use.vod_id == span->vod_id && span->end > use.start && span->start < use.end;
  });
}

}  // namespace

std::vector<FootageInUse> footage_in_use(LibraryDb& db) {
  auto pieces = edit_pieces(db);
  if (!pieces) return {};
  std::vector<FootageInUse> in_use;
  for (const PieceRow& piece : *pieces) {
    double end = 0;
    if (piece.end) {
      end = seconds_from_flicks(*piece.end);
    } else {
      auto duration = vod_duration(db, piece.vod_id);
      if (!duration) return {};
      end = duration->value_or(0);
    }
    in_use.push_back({piece.vod_id, seconds_from_flicks(piece.start), end});
  }
  return in_use;
}

// Works in two passes: the folder is listed to the end before the first file is deleted, so no
// deletion happens under the open directory iterator.
void sweep_footage(const fs::path& folder, const std::vector<FootageInUse>& in_use, bool clear_all) {
  std::vector<Candidate> candidates;
  std::error_code error;
  fs::directory_iterator entry(folder, error);
  if (error) return;
  for (fs::directory_iterator end; entry != end; entry.increment(error)) {
    if (error) return;
    const fs::path& path = entry->path();
    // Looks anywhere in the name, as the marker may stand before the extension, as in
    // "14-0-1000.part.mkv".
    if (path.filename().string().find(".part") != std::string::npos) continue;
    auto facts = own_file_facts(path);
    if (!facts || !facts->is_regular || overlaps_use(path, in_use)) continue;
    // A use marks the access time; a finished download its modified time.
    candidates.push_back({path, std::max(facts->accessed, facts->modified), facts->size});
  }

  const auto now = std::chrono::system_clock::now();
  const auto age_limit = clear_all ? std::chrono::nanoseconds(0) : std::chrono::nanoseconds(kAgeLimit);
  // Clearing sets both limits to 0; a normal sweep has no byte limit, so there age alone decides.
  const std::uint64_t budget = clear_all ? 0 : std::numeric_limits<std::uint64_t>::max();
  std::vector<Candidate> kept;
  for (Candidate& candidate : candidates) {
    // A time in the future counts as age 0. That isn't over an age limit of 0, so when clearing,
    // such a file passes to the budget below, which takes it if it holds any bytes.
    auto age = std::max(std::chrono::nanoseconds(0), std::chrono::nanoseconds(now - candidate.used));
    if (age > age_limit)
      fs::remove(candidate.path, error);
    else
      kept.push_back(std::move(candidate));
  }
  // Newest first, so a budget that runs out costs the files used longest ago.
  std::ranges::stable_sort(kept, std::greater{}, &Candidate::used);
  std::uint64_t total = 0;
  for (const Candidate& candidate : kept) {
    total += candidate.size;
    if (total > budget) fs::remove(candidate.path, error);
  }
}

// Counts part files and files in use as well, so the sum can stay above 0 after clearing.
std::uint64_t footage_folder_bytes(const fs::path& folder) {
  std::uint64_t total = 0;
  std::error_code error;
  fs::directory_iterator entry(folder, error);
  if (error) return 0;
  for (fs::directory_iterator end; entry != end; entry.increment(error)) {
    if (error) break;
    if (auto facts = own_file_facts(entry->path()); facts && facts->is_regular) total += facts->size;
  }
  return total;
}

}  // namespace wq
