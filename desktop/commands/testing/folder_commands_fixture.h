#pragma once
// Command tests of subsystems whose commands read a folder through a lookup:
// the lookup answers a temporary folder, or "not ready" while `ready` is false.

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "core/base/error.h"
#include "core/testing/scoped_env.h"
#include "desktop/commands/registry.h"
#include "desktop/commands/testing/answer_of.h"

namespace wq::testing {

class FolderCommandsFixture : public ::testing::Test {
 protected:
  // `register_commands` is called with the registry and the folder lookup.
  template <typename Register>
  explicit FolderCommandsFixture(Register register_commands) {
    register_commands(registry, [this](CommandContext&) -> Result<std::filesystem::path> {
      if (!ready) return fail(CommandContext::not_ready_sentence());
      return dir.path();
    });
  }

  Answer call(const std::string& name, nlohmann::json payload) {
    return answer_of(*registry.find(name), CommandEnv{}, name, std::move(payload));
  }

  CommandRegistry registry;
  TempDir dir;
  bool ready = true;
};

}  // namespace wq::testing
