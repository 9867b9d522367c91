#pragma once
// The VOD library's commands over the real command dispatcher on a real
// library in a temporary folder, with the events they send recorded.

#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "core/store/testing/temp_library.h"
#include "core/testing/recording_events.h"
#include "desktop/app_core/core_state.h"
#include "desktop/commands/registry.h"
#include "desktop/shell/managed_state.h"

namespace wq::testing {

// The library's connection under its lock, for one statement of a test: the
// commands' background work (an added VOD's picture) uses the connection
// too, and a connection is never used from two threads at once. Converts to
// the LibraryDb that row functions take.
class HeldLibrary {
 public:
  explicit HeldLibrary(Locked<LibraryDb>& library)
      : lock_(library.mutex), db_(library.value), conn(db_.conn) {}
  operator LibraryDb&() { return db_; }

 private:
  std::unique_lock<std::mutex> lock_;
  LibraryDb& db_;

 public:
  sql::Connection& conn;
};

class VodLibraryCommands {
 public:
  VodLibraryCommands();

  // The answer: JSON text, the raw bytes, or "! " and the failure.
  std::string call(const std::string& name, nlohmann::json args = nlohmann::json::object());
  // The answer parsed as JSON (fails the test on an error answer).
  nlohmann::json json(const std::string& name, nlohmann::json args = nlohmann::json::object());

  const LibraryPaths& paths() const { return library.paths; }
  // The library for a statement of the test; never hold it across a call.
  HeldLibrary db() { return HeldLibrary(core->library); }

  TempLibrary library;
  // The events outlive the state, whose background work may still send some.
  RecordingEvents events;
  std::shared_ptr<CoreState> core;
  ManagedState state;
  CommandRegistry registry;  // shaped by the page contract
  ShellHooks hooks;          // none set: a test sets the ones it watches
};

}  // namespace wq::testing
