/*
 * Moves a library out of the way by renames and takes them back when one fails. It first picks a
 * folder name that is free on both sides, then lists the moves, makes the two folders and works
 * through the list, noting what has been done. On a failure that record is undone from the end,
 * and the folders go only when everything is back. File changes run through the operations the
 * caller passes in, except the removal of empty folders, which calls rmdir directly.
 */
#include "core/library_files/set_aside.h"

#include <unistd.h>

#include <cstdio>
#include <system_error>
#include <utility>
#include <vector>

#include "core/base/file_facts.h"
#include "core/store/library_db.h"

namespace wq {

namespace fs = std::filesystem;

namespace {

struct Move {
  fs::path from;
  fs::path to;
};

bool exists_itself(const fs::path& path) {
  return own_file_facts(path).has_value();
}

// Removes a folder only when it is empty; anything else is left alone.
void remove_if_empty(const fs::path& folder) {
  ::rmdir(folder.c_str());
}

std::vector<Move> move_list(const LibraryPaths& paths, const fs::path& aside_data,
                            const fs::path& aside_root) {
  std::vector<Move> moves;
  fs::path db = library_db_path(paths.app_data_dir);
  moves.push_back({db, aside_data / db.filename()});
  // SQLite finds its write-ahead log and shared-memory file by the database's name plus a suffix,
  // so they move with it and keep their names: "library.sqlite-wal" stays "library.sqlite-wal" in
  // the aside folder.
  for (const char* suffix : {"-wal", "-shm"}) {
    fs::path companion = db;
    companion += suffix;
    moves.push_back({companion, aside_data / companion.filename()});
  }
  std::error_code ec;
  // Backups are only collected here, so no rename changes the folder while it is being listed.
  for (fs::directory_iterator it(paths.app_data_dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (is_library_backup_name(path_text(it->path().filename())))
      moves.push_back({it->path(), aside_data / it->path().filename()});
  }
  for (const fs::path& entry : library_entries(paths.root))
    moves.push_back({entry, aside_root / entry.filename()});
  return moves;
}

std::chrono::year_month_day utc_today() {
  return std::chrono::year_month_day(std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now()));
}

}  // namespace

SetAsideSeams real_set_aside_seams() {
  return SetAsideSeams{utc_today, &real_file_ops(),
                       [](const fs::path&) { return std::optional<fs::path>(); }};
}

std::string aside_folder_name(std::chrono::year_month_day date, int n) {
  char text[64];
  std::snprintf(text, sizeof text, "library-broken-%04d-%02u-%02u", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
  std::string name = text;
  if (n > 1) name += "-" + std::to_string(n);
  return name;
}

Result<fs::path> set_library_aside_impl(const LibraryPaths& paths, const SetAsideSeams& seams) {
  FileOps& ops = seams.ops ? *seams.ops : real_file_ops();
  auto today = seams.today ? seams.today() : utc_today();

  // Any entry of the name in either folder, even a dangling link, takes it.
  std::string name;
  // The number rises until both folders are free of the name, so the two aside folders share one
  // name: with the plain name taken only in the root, both sides get "-2".
  for (int n = 1;; ++n) {
    name = aside_folder_name(today, n);
    if (!exists_itself(paths.app_data_dir / name) && !exists_itself(paths.root / name)) break;
  }
  fs::path aside_data = paths.app_data_dir / name;
  fs::path aside_root = paths.root / name;
  std::vector<Move> moves = move_list(paths, aside_data, aside_root);

  for (const fs::path& folder : {aside_data, aside_root}) {
    if (auto made = ops.create_directories(folder); !made) {
      // Works whichever creation failed: rmdir merely returns an error for a folder that isn't
      // there.
      remove_if_empty(aside_data);
      remove_if_empty(aside_root);
      return std::unexpected(made.error());
    }
  }

  std::vector<Move> done;
  for (std::size_t i = 0; i < moves.size(); ++i) {
    const Move& move = moves[i];
    // The database itself always moves, so a missing one fails the set-aside.
    if (i > 0 && !exists_itself(move.from)) continue;
    auto moved = ops.rename_no_replace(move.from, move.to);
    if (moved) {
      done.push_back(move);
      continue;
    }

    // Asked before the undo, while the entry still lies at its old path.
    std::optional<fs::path> holder = seams.find_open_file ? seams.find_open_file(move.from) : std::nullopt;
    Error failure = std::move(moved.error());
    failure.context("move " + home_relative_path(move.from) + " to " + home_relative_path(move.to));

    std::vector<std::string> stuck;
    // Goes on after a failed move back, so as much as possible returns and each path left behind
    // is named.
    for (auto back = done.rbegin(); back != done.rend(); ++back) {
      if (!ops.rename_no_replace(back->to, back->from)) stuck.push_back(home_relative_path(back->to));
    }
    if (stuck.empty()) {
      remove_if_empty(aside_root);
      remove_if_empty(aside_data);
      if (holder)
        return fail(home_relative_path(*holder) +
                    " is open in another app. Close that app, then start a new library again.");
      return std::unexpected(std::move(failure));
    }
    std::string joined;
    for (const std::string& path : stuck) joined += (joined.empty() ? "" : ", ") + path;
    std::string cause = holder ? home_relative_path(*holder) + " is open in another app" : failure.text();
    return fail("The library is partly set aside: " + joined + " couldn't be moved back after this failed: " +
                cause + ". Move them back where they were before trying again.");
  }
  return aside_data;
}

}  // namespace wq
