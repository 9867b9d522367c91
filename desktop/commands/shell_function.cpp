/*
 * Finds a call's function by its key, checks the arguments against the signature given with it,
 * and hands both over as a ShellCall.
 */
#include "desktop/commands/shell_function.h"

namespace wq {

void ShellFunctions::add(std::string key, Signature signature, ShellFunction function) {
  // Adding a key again replaces its earlier entry.
  functions_[std::move(key)] = Entry{std::move(signature), std::move(function)};
}

bool ShellFunctions::invoke(CommandCall& call, const CommandAcl& acl) const {
  auto found = functions_.find(call.name());
  if (found == functions_.end()) return false;
  auto args = read_arguments(call.name(), found->second.signature, call.json());
  if (!args) {
    call.answer(Answer::error(args.error().text()));
    return true;
  }
  // The call moves in here, so a later error has to be answered through `shell_call`.
  ShellCall shell_call{std::move(call), std::move(*args), acl};
  try {
    found->second.function(shell_call);
  } catch (const std::exception& error) {
    shell_call.call.answer(Answer::error("The shell function " + shell_call.call.name() +
                                         " failed unexpectedly: " + error.what()));
  }
  return true;
}

}  // namespace wq
