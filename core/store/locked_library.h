#pragma once
// A library connection behind its lock: owned and shared between threads
// (`LockedLibrary`), or a handle on one owned elsewhere (`LibraryHandle`,
// such as the command layer's write connection a job thread uses).

#include <memory>
#include <mutex>
#include <utility>

#include "core/store/library_db.h"

namespace wq {

struct LockedLibrary {
  explicit LockedLibrary(LibraryDb opened) : db(std::move(opened)) {}
  std::mutex lock;
  LibraryDb db;
};

using SharedLibrary = std::shared_ptr<LockedLibrary>;

// A connection and the lock to take for every use of it; both outlive the
// handle.
struct LibraryHandle {
  std::mutex& lock;
  LibraryDb& db;
};

inline LibraryHandle handle_of(LockedLibrary& library) {
  return {library.lock, library.db};
}

}  // namespace wq
