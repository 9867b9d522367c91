#pragma once
// The search box's commands: `search` (a query over transcripts and chat,
// overtaken by a newer typed search) and `author_suggestions`.

#include "core/search/search_runner.h"

namespace wq {

class CommandRegistry;

// The search subsystem's own state: the generation of typed searches on the
// core state's search connection.
struct SearchState {
  SearchGeneration generation = new_search_generation();
};

void register_search_commands(CommandRegistry& registry);

}  // namespace wq
