// Transcript and chat search: the search box's commands and the generation
// that lets a newer typed search overtake an older one.

#include "desktop/app_core/app.h"
#include "desktop/search/search_commands.h"
#include "desktop/subsystems/subsystem.h"

namespace wq {

namespace {

void create_search_state(App& app) {
  app.state.manage(std::make_shared<SearchState>());
}

}  // namespace

extern const Subsystem search_subsystem = {
    .name = "search",
    .prepare = create_search_state,
    .register_commands = register_search_commands,
};

}  // namespace wq
