#pragma once
// Setting aside a library that can't be opened, so the next start creates a
// new one without losing the old: the database with its -wal, -shm and
// backup copies moves into `<app_data_dir>/library-broken-<date>[-<n>]`, the
// library's own entries of the root (media, thumbs, peaks, storyboards,
// footage, clips, leftovers.json, clip-thumbs, work) into the folder of the
// same name in the root. Everything moves by renaming, never onto an existing
// name; nothing is copied or deleted. When a move fails, the moves made so far
// are undone, so at any moment (also after a crash) every file lies either at
// its old place or at its aside place.
//
// Only for a library no connection has open (the start-up problem page calls
// it). Runs on the caller's thread.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/base/file_ops.h"
#include "core/store/paths.h"

namespace wq {

// What set-aside takes from outside, replaceable in tests.
struct SetAsideSeams {
  // Today's calendar date in UTC.
  std::function<std::chrono::year_month_day()> today;
  FileOps* ops = nullptr;
  // The first file under a path that another program holds so that it can't
  // be moved. On Linux an open file never stops a rename, so the default
  // finds none; tests give their own.
  std::function<std::optional<std::filesystem::path>(const std::filesystem::path&)> find_open_file;
};

// The system clock's date, the real file system, no holder finder.
SetAsideSeams real_set_aside_seams();

// "library-broken-2026-12-15" for n = 1, "library-broken-2026-12-15-<n>" after.
std::string aside_folder_name(std::chrono::year_month_day date, int n);

// Moves the library aside; gives the aside folder under `app_data_dir`, or
// the error to show the user: the failed move ("move ~/a to ~/b: <system
// message>"), "<file> is open in another app. Close that app, then start a
// new library again.", or, when the undo itself failed, "The library is
// partly set aside: <paths> couldn't be moved back after this failed: ...".
Result<std::filesystem::path> set_library_aside_impl(const LibraryPaths& paths,
                                                     const SetAsideSeams& seams = real_set_aside_seams());

}  // namespace wq
