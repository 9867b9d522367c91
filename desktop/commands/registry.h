#pragma once
// The registry of the commands whose bodies exist in this build, and the
// command handler that dispatches a call to one of them.
//
// Each subsystem registers its commands from one function of its own, named
// in its descriptor; `register_all_commands` (desktop/subsystems) walks them.
// A registration gives a command's name and body; where it runs and what it
// reads come from the page contract (desktop/contract/page_contract.ts).
// Registration happens once at start, before any call; lookups are then
// read-only and need no lock.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/commands/command.h"
#include "desktop/contract/page_contract.h"

namespace wq {

class CommandRegistry {
 public:
  // The registry of the page's commands, shaped by the page contract.
  CommandRegistry() : CommandRegistry(page_contract()) {}
  // A registry shaped by another contract, for tests of the framework.
  explicit CommandRegistry(std::vector<ContractCommand> contract) : contract_(std::move(contract)) {}

  // Registers the body of the contract's command of this name. A name the
  // contract lacks, a test-only command in a build without the test
  // commands, a record argument whose reader is not registered yet, or a name
  // registered twice is a programming mistake: start-up ends with a message.
  void add(std::string_view name, CommandBody body);

  // The command of exactly this name (byte for byte), or null.
  const CommandSpec* find(std::string_view name) const;
  // Every registered name, in byte order.
  std::vector<std::string> names() const;
  const std::map<std::string, CommandSpec, std::less<>>& commands() const { return commands_; }

 private:
  std::vector<ContractCommand> contract_;
  std::map<std::string, CommandSpec, std::less<>> commands_;
};

// The command handler: reads a call's arguments and runs its command's body,
// on the calling (main) thread for main-thread commands, as a task on the
// runtime for the others. Answers JSON, raw bytes or one error sentence.
class CommandDispatcher {
 public:
  CommandDispatcher(const CommandRegistry& registry, CommandEnv env) : registry_(registry), env_(env) {}

  // Takes the call when a command has its name: a main-thread command has
  // answered when this returns true; a task command answers later. Answers
  // false, leaving the call untouched, when no command has the name.
  bool invoke_handler(CommandCall& call);

  const CommandEnv& env() const { return env_; }

 private:
  const CommandRegistry& registry_;
  CommandEnv env_;
};

// Runs one command for a call to its answer: arguments, body, encoding.
// A body that throws answers an error sentence; nothing escapes.
void run_command(const CommandSpec& spec, const CommandEnv& env, CommandCall& call);

}  // namespace wq
