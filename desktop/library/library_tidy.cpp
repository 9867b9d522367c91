/*
 * Clears scratch folders, footage scratch files and peaks files without a VOD from a library root,
 * and resolves paths to those that exist. The file system calls take an error code instead of
 * throwing, so a folder that can't be listed ends its sweep quietly and an entry that can't be
 * removed is passed over.
 */
#include "desktop/library/library_tidy.h"

#include <charconv>
#include <string>

#include "core/store/paths.h"

namespace wq {

namespace fs = std::filesystem;

namespace {

std::optional<int64_t> peaks_file_id(std::string_view name) {
  if (!name.ends_with(".peaks")) return std::nullopt;
  std::string_view number = name.substr(0, name.size() - 6);
  // `from_chars` reads a leading "-" but not a "+", so the plus is taken off by hand. Without the
  // second check "+-3" would then pass as -3.
  if (!number.empty() && number.front() == '+') {
    number.remove_prefix(1);
    if (!number.empty() && number.front() == '-') return std::nullopt;
  }
  if (number.empty()) return std::nullopt;
  int64_t id = 0;
  auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), id);
  // The whole text must be used up: "7x" parses as 7 but stops before the "x". A number beyond 64
  // bits sets the error.
  if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return id;
}

}  // namespace

void remove_scratch(const fs::path& root) {
  std::error_code ignored;
  // These folders hold only what one run makes for itself.
  fs::remove_all(root / "preview", ignored);
  fs::remove_all(root / "embed", ignored);
  std::error_code error;
  fs::directory_iterator entries(work_dir(root), error);
  if (error) return;
  for (const fs::directory_entry& entry : entries) {
    // `symlink_status` looks at the entry itself, so a link to a plain file is not taken for one.
    if (!fs::is_regular_file(entry.symlink_status(ignored))) continue;
    if (entry.path().filename().string().starts_with("footage-")) fs::remove(entry.path(), ignored);
  }
}

void sweep_peaks(const fs::path& root, const std::set<int64_t>& vod_ids) {
  std::error_code error;
  fs::directory_iterator entries(root / "peaks", error);
  if (error) return;
  for (const fs::directory_entry& entry : entries) {
    std::error_code ignored;
    if (!fs::is_regular_file(entry.symlink_status(ignored))) continue;
    auto id = peaks_file_id(entry.path().filename().string());
    // The id is compared as a number, so "07.peaks" stays when 7 is in the set. A name without an
    // id goes as well.
    if (!id || !vod_ids.contains(*id)) fs::remove(entry.path(), ignored);
  }
}

std::set<fs::path> canonical_existing(const std::set<fs::path>& paths) {
  std::set<fs::path> out;
  for (const fs::path& path : paths) {
    std::error_code error;
    fs::path canonical = fs::canonical(path, error);
    // Two spellings of one file, such as through a link, fall together into one entry.
    if (!error) out.insert(canonical);
  }
  return out;
}

}  // namespace wq
