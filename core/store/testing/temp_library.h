#pragma once
// Test fixtures for code on the library store: a temporary folder removed at
// the end, library folders inside it, an opened library, and a database built
// at an older format (for upgrade tests). Link wrenquill_core_testing.

#include <filesystem>
#include <string>

#include "core/store/library_db.h"
#include "core/store/paths.h"

namespace wq::testing {

// A fresh folder under the system's temporary folder, removed (with all it
// holds) when destroyed.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// <base>/config/app.wrenquill and <base>/data/app.wrenquill, created; no videos_dir.
LibraryPaths temp_library_paths(const std::filesystem::path& base);

// Opens the library at `paths` read-write; fails the test and aborts when it can't.
LibraryDb open_test_library(const LibraryPaths& paths);

// A temporary folder with a library opened read-write (the current format) in it.
struct TempLibrary {
  TempFolder folder;
  LibraryPaths paths;
  LibraryDb db;
  TempLibrary();
};

// Creates a database at `db_path` holding format `format`: migrations 1 to
// `format` applied (without the later conversion steps of the opener) and
// user_version set. Aborts the test on failure.
void build_library_at_format(const std::filesystem::path& db_path, int format);

}  // namespace wq::testing
