#pragma once
// Command tests of the setup subsystem: a real library in a temporary
// folder, the core state over it, the setup state, and the commands run to
// their answers with the events they send kept.

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "core/testing/recording_events.h"
#include "core/vods/testing/row_fixture.h"
#include "desktop/app_core/core_state.h"
#include "desktop/commands/registry.h"
#include "desktop/commands/testing/answer_of.h"
#include "desktop/setup/setup_state.h"

namespace wq::testing {

class SetupCommandFixture : public ::testing::Test {
 protected:
  SetupCommandFixture() {
    setup->root = library.paths().root;
    setup->app_data_dir = library.paths().app_data_dir;
    state.manage(setup);
    env.state = &state;
    env.events = &events;
  }

  // Puts the core state in place, as start-up does once the library opened.
  void open_core() {
    core = std::make_shared<CoreState>(library.paths(), library.open_again(), library.open_again(),
                                       library.open_again());
    state.manage(core);
  }

  Answer call(const std::string& name) {
    return answer_of(*registry.find(name), env, name, nlohmann::json::object());
  }

  RowLibrary library;
  std::shared_ptr<SetupState> setup = std::make_shared<SetupState>();
  std::shared_ptr<CoreState> core;
  ManagedState state;
  CommandRegistry registry;
  RecordingEvents events;
  CommandEnv env;
};

}  // namespace wq::testing
