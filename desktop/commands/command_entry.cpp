/*
 * Takes one call through the window's permission check, the shell's functions and the dispatcher,
 * in that order, and answers with an error sentence when the check refuses it or nothing has its
 * name.
 */
#include "desktop/commands/command_entry.h"

namespace wq {

std::string not_found_sentence(std::string_view command) {
  return "Command " + std::string(command) + " not found";
}

void enter_call(const CommandAcl& acl, CommandDispatcher& dispatcher, CommandCall call,
                std::string_view window, const ShellFunctions* shell) {
  if (acl.governs(call.name()) && !acl.allows(call.name(), window)) {
    call.answer(Answer::error(not_allowed_sentence(call.name())));
    return;
  }
  if (shell && shell->invoke(call, acl)) return;
  if (!dispatcher.invoke_handler(call)) call.answer(Answer::error(not_found_sentence(call.name())));
}

}  // namespace wq
