#pragma once
// Command tests: run one call to its answer and wait for it.

#include <nlohmann/json.hpp>
#include <string>

#include "desktop/commands/registry.h"

namespace wq::testing {

// Runs the command's body for a call of `name` and waits for its one answer.
Answer answer_of(const CommandSpec& spec, const CommandEnv& env, std::string name, nlohmann::json payload);

// The same for a call whose payload is raw bytes with headers (names in lower case).
Answer raw_answer_of(const CommandSpec& spec, const CommandEnv& env, std::string name, std::string bytes,
                     ::wq::Headers headers = {});

// Hands a call to the dispatcher and waits for its answer; a name that no
// command has answers the error "no command is named {name}".
Answer dispatched_answer(CommandDispatcher& dispatcher, std::string name, nlohmann::json payload);

}  // namespace wq::testing
