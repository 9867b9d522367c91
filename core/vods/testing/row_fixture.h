#pragma once
// A real library file in a fresh temporary folder (TempLibrary), with small
// helpers for tests of the row operations.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/store/library_db.h"
#include "core/store/testing/temp_library.h"
#include "core/vods/vod_info.h"

namespace wq::testing {

class RowLibrary {
 public:
  LibraryDb& db() { return library_.db; }
  sql::Connection& conn() { return library_.db.conn; }
  const LibraryPaths& paths() const { return library_.paths; }
  // A second read-write connection to the same file.
  LibraryDb open_again() const;
  // Runs `body` while another connection (a worker's, under WAL) holds a
  // write begun before it and committed 300 ms later: a transaction of
  // `body` that reads before it writes fails on its stale snapshot unless it
  // begins IMMEDIATE, and so waits for the other write instead.
  void while_another_writes(const std::function<void()>& body);

  // Inserts a listed VOD (row and whole clip) and returns its id.
  int64_t add_vod(const std::string& platform_id, std::optional<double> duration = 3600.0,
                  const std::string& title = "a vod");

  // Runs SQL that must succeed (fixture set-up).
  template <typename... Args>
  void exec(std::string_view sql, const Args&... args) {
    auto done = library_.db.conn.run(sql, args...);
    if (!done) fail_setup(done.error().text());
  }
  int64_t last_id() { return library_.db.conn.last_insert_rowid(); }
  // The first column of the first row as an integer (0 when NULL or none).
  template <typename... Args>
  int64_t scalar(std::string_view sql, const Args&... args) {
    auto value = library_.db.conn.query_int64(sql, args...);
    if (!value) fail_setup(value.error().text());
    return value->value_or(0);
  }

 private:
  [[noreturn]] static void fail_setup(const std::string& message);

  TempLibrary library_;
};

VodInfo sample_vod_info(const std::string& platform_id, std::optional<double> duration = 3600.0,
                        const std::string& title = "a vod");

}  // namespace wq::testing
