#pragma once
// The VOD library's commands over the real command dispatcher on a real
// library in a temporary folder, with the events they send recorded.

#include <nlohmann/json.hpp>
#include <string>

#include "core/store/testing/temp_library.h"
#include "core/testing/recording_events.h"
#include "desktop/app_core/core_state.h"
#include "desktop/commands/registry.h"
#include "desktop/shell/managed_state.h"

namespace wq::testing {

class VodLibraryCommands {
 public:
  VodLibraryCommands();

  // The answer: JSON text, the raw bytes, or "! " and the failure.
  std::string call(const std::string& name, nlohmann::json args = nlohmann::json::object());
  // The answer parsed as JSON (fails the test on an error answer).
  nlohmann::json json(const std::string& name, nlohmann::json args = nlohmann::json::object());

  const LibraryPaths& paths() const { return library.paths; }
  LibraryDb& db() { return core->library.value; }

  TempLibrary library;
  // The events outlive the state, whose background work may still send some.
  RecordingEvents events;
  std::shared_ptr<CoreState> core;
  ManagedState state;
  CommandRegistry registry;  // shaped by the page contract
  ShellHooks hooks;          // none set: a test sets the ones it watches
};

}  // namespace wq::testing
