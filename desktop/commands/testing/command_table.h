#pragma once
// The page's commands as test data: name, where each runs and its arguments
// in the signature form that registrations use. Registered commands are
// checked against it so that no name, way of running or argument drifts.

#include <string_view>
#include <vector>

#include "desktop/commands/command.h"

namespace wq::testing {

struct CommandRow {
  std::string_view name;
  Runs runs;
  std::string_view signature;
};

const std::vector<CommandRow>& command_table();

}  // namespace wq::testing
