/*
 * Gives store tests a disposable place on disk and a database in it. The folder is made first,
 * then the library paths beneath it, then the library is opened on those paths; teardown runs the
 * other way, so the database closes before its folder is deleted. Separately, a database of an
 * older format is built by running the migration scripts directly.
 */
#include "core/store/testing/temp_library.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "core/store/migrations.h"
#include "core/store/sqlite.h"

namespace wq::testing {

namespace fs = std::filesystem;

TempFolder::TempFolder() {
  std::string pattern = (fs::temp_directory_path() / "wrenquill-test-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp failed";
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ec;
  // Tests may take permissions away; give them back so the folder can go.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  // The body runs before the iterator descends, so a locked directory is opened up in time. Links
  // are left out because changing permissions through one would reach its target.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->is_directory(ec) && !it->is_symlink(ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

LibraryPaths temp_library_paths(const fs::path& base) {
  LibraryPaths paths;
  paths.app_data_dir = base / "config" / "app.wrenquill";
  paths.root = base / "data" / "app.wrenquill";
  fs::create_directories(paths.app_data_dir);
  fs::create_directories(paths.root);
  return paths;
}

LibraryDb open_test_library(const LibraryPaths& paths) {
  auto db = open_library(paths);
  if (!db) {
    ADD_FAILURE() << db.error().text();
    std::abort();
  }
  return std::move(*db);
}

TempLibrary::TempLibrary() : paths(temp_library_paths(folder.path())), db(open_test_library(paths)) {}

void build_library_at_format(const fs::path& db_path, int format) {
  auto conn = sql::Connection::open(db_path, sql::OpenMode::read_write_create);
  ASSERT_TRUE(conn) << conn.error().text();
  ASSERT_TRUE(conn->execute("PRAGMA journal_mode = WAL; PRAGMA foreign_keys = ON;"));
  auto scripts = library_migrations();
  for (int n = 1; n <= format; ++n) {
    std::string script(scripts[n - 1]);
    // Each search starts from the front again and still ends, since the digits put in can't
    // contain the name.
    for (auto at = script.find("FLICKS"); at != std::string::npos; at = script.find("FLICKS"))
      script.replace(at, 6, std::to_string(FLICKS));
    auto ran = conn->execute(script);
    ASSERT_TRUE(ran) << "migration " << n << ": " << ran.error().text();
  }
  // Set last, so a script that fails leaves no database claiming this format.
  ASSERT_TRUE(conn->execute("PRAGMA user_version = " + std::to_string(format) + ";"));
}

}  // namespace wq::testing
