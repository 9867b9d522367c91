#pragma once
// The first-run setup page's commands: `setup_status`, `run_setup`,
// `cancel_setup`, `self_updatable`, `data_dir` and `open_data_dir`. Thin:
// each calls the setup functions of core/setup.

#include <functional>
#include <memory>

#include "core/base/error.h"
#include "desktop/commands/registry.h"
#include "desktop/setup/setup_state.h"

namespace wq {

// How a body finds the setup state, and how a finished model wakes the
// transcription workers (nothing to wake when the library didn't open).
struct SetupPlace {
  std::function<Result<std::shared_ptr<SetupState>>(CommandContext&)> state;
  std::function<std::function<void()>(CommandContext&)> waker;
  std::function<Result<void>(const std::filesystem::path&)> open_folder;
};

void register_setup_commands(CommandRegistry& registry, SetupPlace place);
// The program's own: the managed SetupState, the core state's worker wake,
// the system's opener.
void register_setup_commands(CommandRegistry& registry);

}  // namespace wq
