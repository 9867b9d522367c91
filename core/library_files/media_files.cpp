/*
 * Finds, deletes and refreshes the media and work files of a VOD, identifying them by file name.
 * Two kinds of matching are used: reading an id out of a name, and comparing a name with a known
 * stem followed by a separator. The separator check keeps one id from matching a longer one that
 * begins with the same digits. The lookup functions take a path without extension and list its
 * parent folder, while the refresh step calls a resolver when the stored info file is absent or
 * old.
 */
#include "core/library_files/media_files.h"

#include <charconv>
#include <chrono>
#include <string>

#include "core/base/utf8.h"
#include "core/store/paths.h"

namespace wq {

namespace fs = std::filesystem;

namespace {

// The digit check comes first because from_chars would accept a minus sign. A number too large for
// 64 bits gives none.
std::optional<int64_t> all_digits(std::string_view text) {
  if (text.empty()) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string entry_name(const fs::directory_entry& entry) {
  return lossy_utf8(entry.path().filename().native());
}

// A folder, or a link to one.
bool is_folder(const fs::directory_entry& entry) {
  std::error_code error;
  return entry.is_directory(error);
}

// The link test is needed as well, since is_regular_file follows links and is true for a link to a
// file.
bool is_plain_file(const fs::directory_entry& entry) {
  std::error_code error;
  return entry.is_regular_file(error) && !entry.is_symlink(error);
}

}  // namespace

// A bracketed id counts when preceded by a space and followed by a dot or the end of the name, and
// the last such one wins: "Talk [3] part [12].mp4" gives 12, as "[3]" is followed by a space.
// Without one, the digits before the first dot are used, so "12.info.json" gives 12 and a bare
// "12" gives none.
std::optional<int64_t> vod_id_in_file_name(std::string_view name) {
  std::optional<int64_t> found;
  std::size_t from = 0;
  while (true) {
    const auto open = name.find(" [", from);
    if (open == std::string_view::npos) break;
    // Moving past the bracket before the checks below lets each `continue` go on with the next
    // one; otherwise the loop would find the same bracket again.
    from = open + 2;
    const auto close = name.find(']', from);
    if (close == std::string_view::npos) continue;
    if (close + 1 != name.size() && name[close + 1] != '.') continue;
    if (const auto id = all_digits(name.substr(from, close - from))) found = id;
  }
  if (found) return found;
  const auto dot = name.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  return all_digits(name.substr(0, dot));
}

void delete_vod_files_in(const fs::path& folder, int64_t vod_id) {
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    // An empty optional is unequal to any id, so files whose names carry no id stay.
    if (vod_id_in_file_name(entry_name(entry)) != vod_id) continue;
    std::error_code ignored;
    // Folders and links to folders stay. For a link to a file, the link is removed and its target
    // is left.
    if (!is_folder(entry)) fs::remove(entry.path(), ignored);
  }
}

void delete_vod_media(const fs::path& root, int64_t vod_id) {
  delete_vod_files_in(media_dir(root), vod_id);
}

void scan_work_folder(const fs::path& folder, std::string_view stem) {
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    const std::string name = entry_name(entry);
    if (name.size() <= stem.size() || !name.starts_with(stem)) continue;
    // With stem "12-3", "12-3.m4a" and "12-3-a.wav" match but "12-34.m4a" does not. A file named
    // exactly like the stem is skipped by the length check above.
    if (name[stem.size()] != '.' && name[stem.size()] != '-') continue;
    std::error_code ignored;
    if (!is_folder(entry)) fs::remove(entry.path(), ignored);
  }
}

void delete_work_files(const fs::path& root, int64_t vod_id, int64_t stretch_id) {
  // The view points into a temporary path that lives until the end of this statement, long enough
  // for the call but not for keeping the view.
  scan_work_folder(work_dir(root), stretch_audio_path(root, vod_id, stretch_id).filename().native());
}

// The comparison is exact, so an empty name or one in another case counts as another site.
bool is_other_site(std::string_view platform) {
  return platform != "kick" && platform != "local" && platform != "twitch" && platform != "youtube";
}

// Reuses the info file while it is less than 30 minutes old; at exactly 1800 seconds it is
// resolved again. The work folder is created first so that `resolve` has a place to write. A
// failure to read the file's time, as when it is missing, also leads to `resolve`, whose error is
// passed on.
Result<fs::path> fresh_info_json(const fs::path& root, int64_t vod_id, const ResolveInto& resolve) {
  std::error_code error;
  fs::create_directories(work_dir(root), error);
  if (error) return fail(system_error(error));
  const fs::path path = info_json_path(root, vod_id);
  const auto written = fs::last_write_time(path, error);
  if (!error) {
    const auto age = fs::file_time_type::clock::now() - written;
    if (age < std::chrono::seconds(1800)) return path;  // a time in the future counts as fresh
  }
  if (auto resolved = resolve(path); !resolved) return fail(std::move(resolved.error()));
  return path;
}

std::vector<std::pair<fs::path, std::uint64_t>> part_files(const fs::path& out_base) {
  std::vector<std::pair<fs::path, std::uint64_t>> found;
  const std::string stem = out_base.filename().string();
  // Listed names are compared after lossy_utf8, so a stem that is not valid UTF-8 is given up
  // here.
  if (!is_valid_utf8(stem)) return found;
  std::error_code error;
  // A bare file name has an empty parent, which cannot be listed, so the current folder stands in.
  fs::directory_iterator listing(out_base.parent_path().empty() ? fs::path(".") : out_base.parent_path(),
                                 error);
  if (error) return found;
  for (const auto& entry : listing) {
    const std::string name = lossy_utf8(entry.path().filename().string());
    // For stem "12", "12.mp4.part" passes and "123.mp4.part" fails, because the character after
    // the stem must be a dot.
    if (name.size() <= stem.size() || !name.starts_with(stem) || name[stem.size()] != '.') continue;
    if (name.size() < 5 || !name.ends_with(".part")) continue;
    std::error_code kind_error;
    if (entry.is_directory(kind_error) || entry.is_symlink(kind_error)) continue;
    const auto size = entry.file_size(kind_error);
    // A file whose size cannot be read, perhaps because it has just vanished, is still listed,
    // with size 0.
    found.emplace_back(entry.path(), kind_error ? 0 : size);
  }
  return found;
}

std::uint64_t part_bytes(const fs::path& out_base) {
  std::uint64_t total = 0;
  for (const auto& [path, size] : part_files(out_base)) total += size;
  return total;
}

// Picks the largest ".part" file across both base paths. On equal sizes the later candidate wins,
// so one from the work path is preferred to one from the media path.
std::optional<fs::path> find_vod_media(const fs::path& root, std::int64_t vod_id) {
  std::optional<std::pair<fs::path, std::uint64_t>> largest;
  for (const fs::path& out_base : {media_path_for(root, vod_id), work_path_for(root, vod_id)})
    for (auto& candidate : part_files(out_base))
      if (!largest || candidate.second >= largest->second) largest = std::move(candidate);
  if (!largest) return std::nullopt;
  return largest->first;
}

// Expects exactly one finished file: with both "12.mp4" and "12.mkv" present the choice is
// ambiguous and the result is none.
std::optional<fs::path> find_finished_file(const fs::path& out_base) {
  const std::string stem = out_base.filename().string();
  std::error_code error;
  fs::directory_iterator listing(out_base.parent_path().empty() ? fs::path(".") : out_base.parent_path(),
                                 error);
  if (error) return std::nullopt;
  std::optional<fs::path> found;
  for (const auto& entry : listing) {
    const std::string name = entry.path().filename().string();
    if (name.size() <= stem.size() + 1 || !name.starts_with(stem) || name[stem.size()] != '.') continue;
    // A second dot after the stem marks an intermediate file, such as "12.f1.mp4" for stem "12".
    // Dots inside the stem itself do not count.
    if (name.find('.', stem.size() + 1) != std::string::npos) continue;
    // Needed for names like "12.part", which have a single extension and so pass the dot check.
    if (name.size() > 4 && (name.ends_with(".part") || name.ends_with(".ytdl"))) continue;
    if (!is_plain_file(entry)) continue;
    if (found) return std::nullopt;
    found = entry.path();
  }
  return found;
}

}  // namespace wq
