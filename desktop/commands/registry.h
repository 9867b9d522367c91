#pragma once
// The registry of the commands whose bodies exist in this build, and the
// command handler that dispatches a call to one of them.
//
// Each subsystem registers its commands from one function of its own
// (register_<subsystem>_commands), called by `register_all_commands`.
// Registration happens once at start, before any call; lookups are then
// read-only and need no lock.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/commands/command.h"

namespace wq {

class CommandRegistry {
 public:
  // Registers a command. The signature text is the one `parse_signature`
  // reads ("none", "raw", "id: integer, height: u32?"). A malformed signature
  // or a name registered twice is a programming mistake: the process ends
  // with a message.
  void add(std::string name, Runs runs, std::string_view signature, CommandBody body);

  // The command of exactly this name (byte for byte), or null.
  const CommandSpec* find(std::string_view name) const;
  // Every registered name, in byte order.
  std::vector<std::string> names() const;
  const std::map<std::string, CommandSpec, std::less<>>& commands() const { return commands_; }

 private:
  std::map<std::string, CommandSpec, std::less<>> commands_;
};

// Registers every command of the program.
void register_all_commands(CommandRegistry& registry);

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
