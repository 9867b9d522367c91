#pragma once
// The commands of the page's library problem page: `library_problem`,
// `set_library_aside` and `show_library`. All three read only the
// `LibraryProblem` kept at start.

namespace wq {

class CommandRegistry;

void register_library_problem_commands(CommandRegistry& registry);

}  // namespace wq
