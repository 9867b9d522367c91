#include "core/store/library_db.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <system_error>
#include <vector>

#include "core/store/chat_time_blocks.h"
#include "core/store/migrations.h"
#include "core/store/row_reader.h"
#include "core/store/segment_edges.h"

namespace wq {

namespace fs = std::filesystem;

namespace {

constexpr std::chrono::milliseconds busy_timeout{5000};
constexpr std::string_view connection_pragmas =
    "PRAGMA journal_mode = WAL; PRAGMA foreign_keys = ON; PRAGMA secure_delete = ON;";
// Every connection reads the library file through a memory map (SQLite caps
// it at 2 GB): a search reads thousands of index and row pages, and reading
// each through a system call and a copy into SQLite's small page cache took
// about half its time. Writes still go through the write-ahead log.
constexpr std::string_view memory_map_pragma = "PRAGMA mmap_size = 2147418112;";
// Backup copies kept after an upgrade, and how old one may get.
constexpr std::size_t backups_kept = 2;
constexpr std::chrono::seconds backup_max_age{30 * 24 * 60 * 60};
// The first format whose struck ranges are stored in flicks.
constexpr int struck_in_flicks_since = 22;
// The first format with the chat's time blocks, which its script leaves empty.
constexpr int chat_time_blocks_since = 50;
// The first format with the lines' edges, which its script lists to be made.
constexpr int segment_edges_since = 52;

std::string open_context(const fs::path& db_path) {
  return "open the library at " + home_relative_path(db_path);
}

// Last-write time of an entry itself (a link is not followed), in nanoseconds.
std::optional<std::int64_t> own_write_time(const fs::path& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

struct BackupEntry {
  fs::path path;
  std::int64_t write_time;
};

// Entries of the folder whose names are backup names, in listing order.
Result<std::vector<BackupEntry>> list_backups(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return fail(system_error(ec));
  std::vector<BackupEntry> backups;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path& path = it->path();
    if (!is_library_backup_name(path_text(path.filename()))) continue;
    if (auto time = own_write_time(path)) backups.push_back({path, *time});
  }
  if (ec) return fail(system_error(ec));
  return backups;
}

// Removes a file; a folder is never removed (the call fails and that is ignored).
void remove_file_quietly(const fs::path& path) {
  (void)::unlink(path.c_str());
}

// Copies the database to library-v<version>.sqlite beside it before an upgrade,
// then keeps only the newest copies.
Result<void> keep_backup(sql::Connection& conn, const fs::path& db_path, int version) {
  fs::path folder = db_path.parent_path();
  if (folder.empty()) return {};
  struct stat st;
  if (::lstat(db_path.c_str(), &st) != 0 || S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode)) return {};

  fs::path backup = library_backup_path(folder, version);
  remove_file_quietly(backup);
  auto copied = [&]() -> Result<void> {
    auto vacuum = conn.prepare("VACUUM INTO ?1");
    if (!vacuum) return fail(std::move(vacuum.error()));
    if (auto bound = vacuum->bind(1, std::string_view(backup.native())); !bound) return bound;
    if (auto ran = vacuum->run(); !ran) return ran;
    auto copy = sql::Connection::open(backup, sql::OpenMode::read_write_create);
    if (!copy) return fail(std::move(copy.error()));
    return copy->execute("PRAGMA user_version = " + std::to_string(version) + ";");
  }();
  if (!copied)
    return fail(
        std::move(copied.error())
            .context("keep a copy of the library at " + home_relative_path(backup) + " before upgrading it"));

  auto backups = list_backups(folder);
  if (!backups) return fail(std::move(backups.error()));
  std::stable_sort(backups->begin(), backups->end(),
                   [](const BackupEntry& a, const BackupEntry& b) { return a.write_time > b.write_time; });
  for (std::size_t i = backups_kept; i < backups->size(); ++i) remove_file_quietly((*backups)[i].path);
  return {};
}

// Deletes backup copies older than the maximum age; never fails.
void prune_backups(const fs::path& db_path) {
  fs::path folder = db_path.parent_path();
  if (folder.empty()) return;
  auto backups = list_backups(folder);
  if (!backups) return;
  auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                 std::chrono::system_clock::now().time_since_epoch())
                 .count();
  const std::int64_t max_age = std::chrono::duration_cast<std::chrono::nanoseconds>(backup_max_age).count();
  for (const BackupEntry& entry : *backups)
    if (now - entry.write_time > max_age) remove_file_quietly(entry.path);
}

std::string joined_scripts(std::span<const std::string_view> scripts, std::size_t first) {
  std::string joined;
  for (std::size_t i = first; i < scripts.size(); ++i) {
    if (i > first) joined += '\n';
    joined += scripts[i];
  }
  static constexpr std::string_view token = "FLICKS";
  const std::string flicks = std::to_string(FLICKS);
  for (std::size_t at = joined.find(token); at != std::string::npos;
       at = joined.find(token, at + flicks.size()))
    joined.replace(at, token.size(), flicks);
  return joined;
}

Result<void> convert_struck_ranges(sql::Connection& conn) {
  std::vector<std::pair<std::int64_t, std::string>> rows;
  {
    auto select = conn.prepare("SELECT id, struck FROM items WHERE struck != '[]'");
    if (!select) return fail(std::move(select.error()));
    auto read = collect_rows(*select, [&](const RowReader&) -> Result<std::pair<std::int64_t, std::string>> {
      return std::pair(select->column_int64(0), select->column_text(1));
    });
    if (!read) return fail(std::move(read.error()));
    rows = std::move(*read);
  }
  for (const auto& [id, struck] : rows)
    if (auto updated =
            conn.run("UPDATE items SET struck = ?2 WHERE id = ?1", id, struck_seconds_to_flicks(struck));
        !updated)
      return updated;
  return {};
}

// Runs the migrations from format `from` to scripts.size() in one transaction.
Result<void> run_migrations(sql::Connection& conn, std::span<const std::string_view> scripts, int from) {
  auto migrated = [&]() -> Result<void> {
    if (auto ran = conn.execute("BEGIN; " + joined_scripts(scripts, static_cast<std::size_t>(from))); !ran)
      return ran;
    if (from < struck_in_flicks_since && scripts.size() >= struck_in_flicks_since)
      if (auto converted = convert_struck_ranges(conn); !converted) return converted;
    if (from < chat_time_blocks_since && scripts.size() >= chat_time_blocks_since)
      if (auto filled = refresh_chat_time_blocks(conn); !filled) return filled;
    if (from < segment_edges_since && scripts.size() >= segment_edges_since)
      if (auto made = refresh_segment_edges(conn); !made) return made;
    return conn.execute("PRAGMA user_version = " + std::to_string(scripts.size()) + "; COMMIT;");
  }();
  if (!migrated && conn.in_transaction()) (void)conn.execute("ROLLBACK");
  return migrated;
}

Result<void> make_listed_segment_edges(sql::Connection& conn) {
  // Nothing listed takes no write lock.
  WQ_TRY(const bool listed, any_segment_edges_unmade(conn));
  if (!listed) return {};
  WQ_CHECK(conn.execute("BEGIN IMMEDIATE"));
  auto made = refresh_segment_edges(conn);
  if (made) made = conn.execute("COMMIT");
  if (!made && conn.in_transaction()) (void)conn.execute("ROLLBACK");
  return made;
}

Result<LibraryDb> open_and_migrate(const fs::path& db_path, const LibraryPaths& paths,
                                   std::span<const std::string_view> scripts) {
  auto conn = sql::Connection::open(db_path, sql::OpenMode::read_write_create);
  if (!conn) return fail(std::move(conn.error()));
  if (auto set = conn->set_busy_timeout(busy_timeout); !set) return fail(std::move(set.error()));
  if (auto set = conn->execute(connection_pragmas); !set) return fail(std::move(set.error()));
  if (auto set = conn->execute(memory_map_pragma); !set) return fail(std::move(set.error()));

  auto stored = conn->query_int64("PRAGMA user_version");
  if (!stored) return fail(std::move(stored.error()));
  const auto version = static_cast<std::int32_t>(stored->value_or(0));
  const auto target = static_cast<std::uint32_t>(scripts.size());

  // Compared unsigned: a negative format (never written by us) counts as newer
  // and the file is left as it is.
  if (static_cast<std::uint32_t>(version) > target) {
    std::fprintf(stderr, "%s: library format %d is newer than this version knows\n", db_path.c_str(),
                 version);
  } else if (static_cast<std::uint32_t>(version) < target) {
    if (version > 0)
      if (auto kept = keep_backup(*conn, db_path, version); !kept) return fail(std::move(kept.error()));
    if (auto ran = run_migrations(*conn, scripts, version); !ran) return fail(std::move(ran.error()));
  } else if (scripts.size() >= segment_edges_since) {
    // Lines written by a build that doesn't make their edges (one older than
    // the file) were listed by the triggers. Making them only saves the
    // searches reading those lines, so a library another program is writing
    // opens without.
    (void)make_listed_segment_edges(*conn);
  }

  prune_backups(db_path);
  return LibraryDb{paths, std::move(*conn)};
}

}  // namespace

Result<LibraryDb> migrate_library(const fs::path& db_path, const LibraryPaths& paths,
                                  std::span<const std::string_view> scripts) {
  return with_context(open_and_migrate(db_path, paths, scripts), open_context(db_path));
}

Result<LibraryDb> migrate_library(const fs::path& db_path, const LibraryPaths& paths) {
  return migrate_library(db_path, paths, library_migrations());
}

Result<LibraryDb> open_library(const LibraryPaths& paths) {
  return migrate_library(library_db_path(paths.app_data_dir), paths);
}

Result<LibraryDb> open_library_reader(const LibraryPaths& paths) {
  const fs::path db_path = library_db_path(paths.app_data_dir);
  auto conn = sql::Connection::open(db_path, sql::OpenMode::read_only);
  if (!conn) return fail(std::move(conn.error()).context(open_context(db_path) + " for reading"));
  if (auto set = conn->set_busy_timeout(busy_timeout); !set)
    return fail(std::move(set.error()).context(open_context(db_path) + " for reading"));
  if (auto set = conn->execute(memory_map_pragma); !set)
    return fail(std::move(set.error()).context(open_context(db_path) + " for reading"));
  return LibraryDb{paths, std::move(*conn)};
}

namespace {

// Seconds to flicks, rounded half away from zero, saturated to 64 bits.
std::int64_t seconds_to_flicks(double seconds) {
  double flicks = std::round(seconds * static_cast<double>(FLICKS));
  if (std::isnan(flicks)) return 0;
  if (flicks >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (flicks <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(flicks);
}

}  // namespace

Result<void> stop_library_writes(LibraryDb& library) {
  return library.conn.execute("BEGIN IMMEDIATE");
}

std::string struck_seconds_to_flicks(std::string_view struck_json) {
  auto ranges = nlohmann::json::parse(struck_json, nullptr, false);
  if (ranges.is_discarded() || !ranges.is_array()) return "[]";
  std::string out = "[";
  for (const auto& range : ranges) {
    if (!range.is_array() || range.size() != 2 || !range[0].is_number() || !range[1].is_number()) return "[]";
    if (out.size() > 1) out += ',';
    out += '[' + std::to_string(seconds_to_flicks(range[0].get<double>())) + ',' +
           std::to_string(seconds_to_flicks(range[1].get<double>())) + ']';
  }
  return out + "]";
}

}  // namespace wq
