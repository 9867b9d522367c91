#pragma once
// One program per library: the program that opens a library first takes an
// exclusive lock on "library.lock" beside its database and holds it for its
// whole run. Two programs on one library would each write its files, its
// channel file and its leftovers as if alone. The lock is the system's
// (flock): it goes with the process however the process ends, and it is not
// handed to child processes or kept across a restart that replaces the
// program in place.

#include <filesystem>
#include <optional>
#include <utility>

#include "core/base/error.h"
#include "core/base/unique_fd.h"

namespace wq {

class LibraryLock {
 public:
  // Takes the lock of the library whose database lies in `app_data_dir`
  // without waiting: the lock, nothing when another process holds it, or the
  // error that kept it from being looked at.
  static Result<std::optional<LibraryLock>> try_take(const std::filesystem::path& app_data_dir);

 private:
  explicit LibraryLock(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

}  // namespace wq
