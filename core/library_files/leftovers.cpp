/*
 * Holds the files whose deletion failed, each with its size and modified time, and retries them
 * while they still match. Public methods take the mutex and then call the `_locked` helpers, which
 * must not lock again because `std::mutex` isn't recursive. Changes are mirrored to disk once
 * `load` has set the file; until then the list lives in memory only.
 */
#include "core/library_files/leftovers.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "core/store/paths.h"

namespace wq {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

// Compares component by component without asking the disk: `clips//7.mp4` equals `clips/7.mp4`,
// but links and `..` are not resolved.
bool same_path(const fs::path& a, const fs::path& b) {
  return a.compare(b) == 0;
}

std::optional<std::string> read_whole_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  // Only `in` is checked: copying an empty file sets the fail bit on `text`, and that file should
  // still read as an empty string.
  if (in.bad()) return std::nullopt;
  return std::move(text).str();
}

// The file as it is now, in the shape of an entry; none when it can't be read.
std::optional<Leftover> leftover_now(const fs::path& path) {
  auto facts = file_facts(path);
  if (!facts) return std::nullopt;
  return Leftover{path, facts->size, facts->modified};
}

// Keeps the entry only when its file is still ours and still can't be deleted.
bool keep_entry(const Leftover& entry, FileOps& ops) {
  auto facts = file_facts(entry.path);
  if (!facts) return false;
  if (facts->size != entry.size) return false;
  // Without a recorded time the file can't be told from a newer one of the same size, so the entry
  // is dropped and the file left alone.
  if (!entry.modified || facts->modified != *entry.modified) return false;
  if (ops.remove_file(entry.path)) return false;
  // Looks again after the failed delete, since a file that has vanished meanwhile needs no entry.
  return file_facts(entry.path).has_value();
}

void write_save_failure(const fs::path& file, const Error& error) {
  std::string line = "keeping the files left to delete in " + file.string() + ": " + error.text() + "\n";
  std::fputs(line.c_str(), stderr);
}

}  // namespace

Result<std::string> leftovers_json(const std::vector<Leftover>& entries) {
  ordered_json list = ordered_json::array();
  for (const Leftover& entry : entries) {
    ordered_json modified = nullptr;
    if (entry.modified) {
      auto since_epoch = entry.modified->time_since_epoch().count();
      // Must come before the casts, which would turn a negative count into a huge unsigned one.
      if (since_epoch < 0) return fail("SystemTime must be later than UNIX_EPOCH");
      modified = ordered_json::object();
      // The count is in nanoseconds: 1765800000123456700 splits into 1765800000 seconds and
      // 123456700 nanoseconds.
      modified["secs_since_epoch"] = static_cast<std::uint64_t>(since_epoch / kNanosPerSecond);
      modified["nanos_since_epoch"] = static_cast<std::uint64_t>(since_epoch % kNanosPerSecond);
    }
    ordered_json item = ordered_json::object();
    item["path"] = entry.path.string();
    item["size"] = entry.size;
    item["modified"] = std::move(modified);
    list.push_back(std::move(item));
  }
  try {
    return list.dump();
  } catch (const ordered_json::type_error&) {
    // The only strings are paths; dump refuses one that isn't UTF-8.
    return fail("path contains invalid UTF-8 characters");
  }
}

Result<std::vector<Leftover>> parse_leftovers_json(std::string_view text) {
  auto malformed = [] { return fail("leftovers.json is malformed"); };
  // The `false` turns parse exceptions off, so bad text comes back as a discarded value.
  ordered_json list = ordered_json::parse(text, nullptr, false);
  if (list.is_discarded() || !list.is_array()) return malformed();
  std::vector<Leftover> entries;
  for (const ordered_json& item : list) {
    if (!item.is_object()) return malformed();
    auto path = item.find("path");
    auto size = item.find("size");
    if (path == item.end() || !path->is_string()) return malformed();
    // The unsigned test refuses both -1 and 1.5.
    if (size == item.end() || !size->is_number_unsigned()) return malformed();
    Leftover entry{fs::path(path->get<std::string>()), size->get<std::uint64_t>(), std::nullopt};
    // A missing `modified` is read like null: the entry is accepted without a time.
    auto modified = item.find("modified");
    if (modified != item.end() && !modified->is_null()) {
      if (!modified->is_object()) return malformed();
      auto secs = modified->find("secs_since_epoch");
      auto nanos = modified->find("nanos_since_epoch");
      if (secs == modified->end() || !secs->is_number_unsigned()) return malformed();
      if (nanos == modified->end() || !nanos->is_number_unsigned()) return malformed();
      auto secs_value = secs->get<std::uint64_t>();
      auto nanos_value = nanos->get<std::uint64_t>();
      // Beyond what a nanosecond count of 64 bits holds (year 2262): no file has it.
      if (nanos_value >= kNanosPerSecond || secs_value > 9'000'000'000ull) return malformed();
      // The limit above keeps this sum in range: 9000000000 seconds are 9.0e18 nanoseconds, and a
      // signed 64-bit count ends near 9.22e18.
      entry.modified = FileTime(std::chrono::seconds(secs_value) + std::chrono::nanoseconds(nanos_value));
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

void LeftoverList::load(const fs::path& root) {
  std::lock_guard lock(mutex_);
  fs::path file = leftovers_path(root);
  if (auto text = read_whole_file(file)) {
    if (auto parsed = parse_leftovers_json(*text)) {
      fs::path clips = clips_dir(root);
      for (Leftover& entry : *parsed) {
        // Only rendered files of this library are ever deleted from here.
        if (!path_within(entry.path, clips)) continue;
        // Entries remembered before `load` stay, so only exact repeats are skipped. Two entries of
        // one path with different sizes may both get in; `keep_entry` then drops the one that
        // doesn't match the file.
        bool listed = std::ranges::any_of(entries_, [&](const Leftover& known) {
          return same_path(known.path, entry.path) && known.size == entry.size &&
                 known.modified == entry.modified;
        });
        if (!listed) entries_.push_back(std::move(entry));
      }
    }
  }
  // Set even when the text was missing or malformed, and before the retry, whose save then
  // replaces or removes the old file.
  file_ = std::move(file);
  retain_locked();
}

void LeftoverList::tidy() {
  std::lock_guard lock(mutex_);
  retain_locked();
}

void LeftoverList::remember(const fs::path& path) {
  std::lock_guard lock(mutex_);
  remember_locked(path);
}

void LeftoverList::forget(const fs::path& path) {
  std::lock_guard lock(mutex_);
  auto removed = std::erase_if(entries_, [&](const Leftover& entry) { return same_path(entry.path, path); });
  if (removed > 0) save_locked();
}

void LeftoverList::delete_or_remember(const fs::path& path) {
  // The first try runs before the lock is taken; the lock covers only the change to the list.
  if (ops_.remove_file(path)) return;
  if (!file_facts(path)) return;
  std::lock_guard lock(mutex_);
  remember_locked(path);
}

void LeftoverList::delete_clip_folder(const fs::path& root, std::int64_t clip_id,
                                      const fs::path& render_file) {
  fs::path folder = clip_dir(root, clip_id);
  auto folder_facts = own_file_facts(folder);
  if (!folder_facts || !folder_facts->is_directory) return;
  // The render must still exist when this is called, because its size and time are what identify
  // the copies; without it nothing is deleted.
  auto render = file_facts(render_file);
  if (!render) return;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  // Collected first and deleted afterwards, so the folder doesn't change under the iterator.
  std::vector<fs::path> copies;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    auto facts = own_file_facts(it->path());
    if (!facts || !facts->is_regular) continue;
    if (facts->size == render->size && facts->modified == render->modified) copies.push_back(it->path());
  }
  for (const fs::path& copy : copies) {
    if (ops_.remove_file(copy) || !file_facts(copy)) continue;
    std::lock_guard lock(mutex_);
    remember_locked(copy);
  }
}

std::vector<Leftover> LeftoverList::entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

std::optional<fs::path> LeftoverList::file() const {
  std::lock_guard lock(mutex_);
  return file_;
}

// Saves even when no entry was dropped, which is what brings the file in line with the list after
// `load`.
void LeftoverList::retain_locked() {
  std::erase_if(entries_, [&](const Leftover& entry) { return !keep_entry(entry, ops_); });
  save_locked();
}

void LeftoverList::remember_locked(const fs::path& path) {
  // Read before the old entry is erased, so an unreadable file leaves the list as it was.
  auto entry = leftover_now(path);
  if (!entry) return;
  std::erase_if(entries_, [&](const Leftover& known) { return same_path(known.path, path); });
  entries_.push_back(std::move(*entry));
  save_locked();
}

void LeftoverList::save_locked() {
  if (!file_) return;
  // An empty list is stored as no file at all rather than as `[]`.
  if (entries_.empty()) {
    (void)ops_.remove_file(*file_);
    return;
  }
  auto text = leftovers_json(entries_);
  // When the text can't be built, the file on disk is not touched and the list in memory stays
  // whole.
  if (!text) return write_save_failure(*file_, text.error());
  if (auto written = write_file_whole(ops_, *file_, *text); !written)
    return write_save_failure(*file_, written.error());
}

LeftoverList& leftover_list() {
  // Constructed on the first call, which C++ makes safe when several threads arrive at once.
  static LeftoverList list;
  return list;
}

}  // namespace wq
