#pragma once
// Every connection to the library database is made here.
//
// open_library: the read-write connection (WAL, foreign keys, secure delete),
// bringing the database to the current format on the way: a database of an
// older format is first copied to library-v<N>.sqlite beside it, then the
// missing migrations run in one transaction. A failure leaves the database at
// its old format. Backup copies older than 30 days are pruned on every open.
//
// open_library_reader: a read-only connection that runs, reads and migrates
// nothing.
//
// Errors read as one sentence: "open the library at ~/...: <engine message>".
// A LibraryDb is used by one thread at a time; share it behind a lock.

#include <filesystem>
#include <span>
#include <string_view>

#include "core/base/error.h"
#include "core/store/paths.h"
#include "core/store/sqlite.h"

namespace wq {

// An open library: the folders it belongs to and its connection. Dropping it
// closes the connection, which rolls back a transaction still open.
struct LibraryDb {
  LibraryPaths paths;
  sql::Connection conn;
};

// Opens <app_data_dir>/library.sqlite read-write, creating and migrating it.
Result<LibraryDb> open_library(const LibraryPaths& paths);

// Opens <app_data_dir>/library.sqlite read-only. The file must exist.
Result<LibraryDb> open_library_reader(const LibraryPaths& paths);

// The body of open_library for a given database file. `scripts` are the
// migrations to bring it to (their count is the target format); tests pass
// altered lists to inject failures.
Result<LibraryDb> migrate_library(const std::filesystem::path& db_path, const LibraryPaths& paths,
                                  std::span<const std::string_view> scripts);
Result<LibraryDb> migrate_library(const std::filesystem::path& db_path, const LibraryPaths& paths);

// Takes the database's write lock and keeps it: a transaction begun IMMEDIATE
// that is never committed, so that no connection, of this process or another,
// writes any more. The exit's last step on the library before the process
// ends; closing the connection would roll it back and let writes in again.
Result<void> stop_library_writes(LibraryDb& library);

// Struck ranges stored in seconds (before format 22) as flicks: a JSON array of
// [start, end] numbers becomes compact JSON of integers; anything else "[]".
std::string struck_seconds_to_flicks(std::string_view struck_json);

}  // namespace wq
