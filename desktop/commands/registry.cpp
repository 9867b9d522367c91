#include "desktop/commands/registry.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "core/base/give_back_memory.h"
#include "desktop/config/app_permissions.h"
#include "desktop/shell/runtime.h"

namespace wq {

namespace {

[[noreturn]] void refuse_registration(std::string_view name, const std::string& why) {
  std::fprintf(stderr, "command %.*s %s\n", static_cast<int>(name.size()), name.data(), why.c_str());
  std::abort();
}

}  // namespace

void CommandRegistry::add(std::string_view name, CommandBody body) {
  auto entry = std::find_if(contract_.begin(), contract_.end(),
                            [&](const ContractCommand& command) { return command.name == name; });
  if (entry == contract_.end())
    refuse_registration(name, "is not in the page contract (desktop/contract/page_contract.ts)");
  if (entry->test_only && !test_commands_built())
    refuse_registration(name, "is only for builds with the test commands");
  for (const auto& arg : entry->signature.args)
    if (arg.type.kind == ArgKind::record && !has_record_reader(arg.type.record_name))
      refuse_registration(name, "reads a " + arg.type.record_name + " record, and no reader of " +
                                    arg.type.record_name + " is registered");
  if (commands_.contains(name)) refuse_registration(name, "is registered twice");
  CommandSpec spec{entry->name, entry->runs, entry->signature, entry->answers_bytes, std::move(body)};
  commands_.emplace(entry->name, std::move(spec));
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
// channel. The encoded text travels in `bytes`; an answer written as text
// already goes on unchanged.
Answer encode(Answer answer) {
  if (answer.kind != Answer::Kind::json || answer.has_text()) return answer;
  try {
    answer.bytes = answer.value.dump();
  } catch (const nlohmann::json::exception& error) {
    return Answer::error(error.what());
  }
  return answer;
}

Answer answer_of(const CommandSpec& spec, const CommandEnv& env, CommandCall& call) {
  try {
    auto args = read_arguments(spec.name, spec.signature, call.json());
    if (!args) return Answer::error(args.error().text());
    CommandContext context(env, call, std::move(*args));
    auto result = spec.body(context);
    if (!result) return Answer::error(result.error().text());
    // The page reads the answer as the contract says; another kind would
    // reach it as garbage.
    if ((result->kind == Answer::Kind::raw) != spec.answers_bytes)
      return Answer::error(
          "The command " + spec.name + " answered " +
          (spec.answers_bytes ? "JSON where the page expects bytes." : "bytes where the page expects JSON."));
    return encode(std::move(*result));
  } catch (const std::exception& error) {
    return Answer::error("The command " + spec.name + " failed unexpectedly: " + error.what());
  } catch (...) {
    return Answer::error("The command " + spec.name + " failed unexpectedly.");
  }
}

}  // namespace

void run_command(const CommandSpec& spec, const CommandEnv& env, CommandCall& call) {
  Answer answer = answer_of(spec, env, call);
  // The arguments are gone, and the payload goes too before the page hears
  // the answer: a large call's memory is back with the system by then. A
  // text the command keeps stays where it is, so it gives nothing back.
  call.release_payload();
  const std::size_t answer_bytes = answer.bytes.size();
  // On the main thread a throw would end the process: an answer that can't
  // be sent (no memory left to write it) is dropped, as a page gone is.
  try {
    call.answer(std::move(answer));
  } catch (...) {
  }
  give_back_memory_after(answer_bytes);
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
