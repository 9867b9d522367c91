#include "desktop/commands/registry.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "desktop/shell/runtime.h"

namespace wq {

void CommandRegistry::add(std::string name, Runs runs, std::string_view signature, CommandBody body) {
  auto parsed = parse_signature(signature);
  if (!parsed) {
    std::fprintf(stderr, "command %s: %s\n", name.c_str(), parsed.error().text().c_str());
    std::abort();
  }
  if (commands_.contains(name)) {
    std::fprintf(stderr, "command %s is registered twice\n", name.c_str());
    std::abort();
  }
  CommandSpec spec{name, runs, std::move(*parsed), std::move(body)};
  commands_.emplace(std::move(name), std::move(spec));
}

const CommandSpec* CommandRegistry::find(std::string_view name) const {
  auto found = commands_.find(name);
  return found == commands_.end() ? nullptr : &found->second;
}

std::vector<std::string> CommandRegistry::names() const {
  std::vector<std::string> names;
  for (const auto& [name, spec] : commands_) names.push_back(name);
  return names;
}

namespace {

// JSON answers are encoded here so that a value the writer refuses (text
// that isn't UTF-8) answers the writer's message instead of breaking the
// channel. The encoded text travels in `bytes`.
Answer encode(Answer answer) {
  if (answer.kind != Answer::Kind::json) return answer;
  try {
    answer.bytes = answer.value.dump();
  } catch (const nlohmann::json::exception& error) {
    return Answer::error(error.what());
  }
  return answer;
}

}  // namespace

void run_command(const CommandSpec& spec, const CommandEnv& env, CommandCall& call) {
  auto args = read_arguments(spec.name, spec.signature, call.json());
  if (!args) {
    call.answer(Answer::error(args.error().text()));
    return;
  }
  try {
    CommandContext context(env, call, std::move(*args));
    auto result = spec.body(context);
    call.answer(result ? encode(std::move(*result)) : Answer::error(result.error().text()));
  } catch (const std::exception& error) {
    call.answer(Answer::error("The command " + spec.name + " failed unexpectedly: " + error.what()));
  } catch (...) {
    call.answer(Answer::error("The command " + spec.name + " failed unexpectedly."));
  }
}

bool CommandDispatcher::invoke_handler(CommandCall& call) {
  const CommandSpec* spec = registry_.find(call.name());
  if (spec == nullptr) return false;
  if (spec->runs == Runs::main || env_.runtime == nullptr) {
    run_command(*spec, env_, call);
    return true;
  }
  // The task owns the whole call from here; nothing of it stays with the
  // main thread.
  auto owned = std::make_shared<CommandCall>(std::move(call));
  CommandEnv env = env_;
  env_.runtime->spawn([spec, env, owned] { run_command(*spec, env, *owned); });
  return true;
}

}  // namespace wq
