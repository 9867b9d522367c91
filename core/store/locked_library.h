#pragma once
// A library connection behind its lock, shared between the threads that use
// it (the command layer's write connection, a chat download's store).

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

}  // namespace wq
