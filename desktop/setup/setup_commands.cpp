/*
 * Serves the first-run setup page: status, start and cancel of the tool setup, and the data
 * folder. Handlers reach their surroundings through a SetupPlace, which lets tests swap the state,
 * the worker wake and the folder opener. run_setup answers as soon as the work has started; its
 * end is reported by an event.
 */
#include "desktop/setup/setup_commands.h"

#include <cstdlib>

#include "core/setup/setup_status.h"
#include "core/setup/tool_install.h"
#include "desktop/app_core/core_state.h"
#include "desktop/setup/gpu_commands.h"
#include "desktop/setup/upkeep_commands.h"
#include "desktop/shell/opener.h"

namespace wq {

void register_setup_commands(CommandRegistry& registry, SetupPlace place) {
  // place ends with this call while the handlers live on in the registry, so they capture copies
  // of its functions.
  auto state_of = place.state;
  registry.add("setup_status", [state_of](CommandContext& context) -> Result<Answer> {
    auto state = state_of(context);
    if (!state) return fail(state.error());
    const SetupState& setup = **state;
    return Answer::of(setup_status_json(setup_status(setup.root, setup.sources(), setup.marks)));
  });
  registry.add("run_setup", [state_of, waker = place.waker](CommandContext& context) -> Result<Answer> {
    auto state = state_of(context);
    if (!state) return fail(state.error());
    SetupState& setup = **state;
    // An empty waker in the place is allowed and leaves the setup with an empty wake function.
    ToolSetup tool_setup{setup.root, setup.sources(), nullptr,
                         waker ? waker(context) : std::function<void()>()};
    if (auto started = start_tool_setup(std::move(tool_setup), context.events(), setup.marks); !started)
      return fail(started.error());
    return Answer::null();
  });
  registry.add("cancel_setup", [state_of](CommandContext& context) -> Result<Answer> {
    auto state = state_of(context);
    if (!state) return fail(state.error());
    cancel_tool_setup((*state)->marks);
    return Answer::null();
  });
  registry.add("self_updatable", [](CommandContext&) -> Result<Answer> {
    // Being set is what counts: the variable's value isn't read.
    return Answer::of(std::getenv("WRENQUILL_NO_UPDATE_CHECK") == nullptr);
  });
  registry.add("data_dir", [state_of](CommandContext& context) -> Result<Answer> {
    auto state = state_of(context);
    if (!state) return fail(state.error());
    return Answer::of((*state)->app_data_dir.string());
  });
  registry.add("open_data_dir",
               [state_of, open = place.open_folder](CommandContext& context) -> Result<Answer> {
                 auto state = state_of(context);
                 if (!state) return fail(state.error());
                 if (auto opened = open((*state)->app_data_dir); !opened) return fail(opened.error());
                 return Answer::null();
               });
}

void register_setup_commands(CommandRegistry& registry) {
  register_gpu_commands(registry);
  register_upkeep_commands(registry);
  // The braces fill SetupPlace in the order of its fields: state, waker, open_folder.
  register_setup_commands(registry,
                          {[](CommandContext& context) { return context.state<SetupState>(); },
                           [](CommandContext& context) -> std::function<void()> {
                             auto core = context.state<CoreState>();
                             if (!core) return {};
                             // The setup may finish long after the command has answered, so the
                             // function holds its own shared pointer to keep the core state alive
                             // until then.
                             return [core = *core] { core->workers.wake_all(); };
                           },
                           [](const std::filesystem::path& folder) { return open_folder(folder.string()); }});
}

}  // namespace wq
