/*
 * Gathers what starting a child needs in one value and starts nothing itself. Each setter returns
 * the same object, so calls chain; arguments pile up in call order, while a repeated stream,
 * folder or variable replaces the earlier choice.
 */
#include "core/process/tool_command.h"

#include <system_error>

namespace wq {

ToolCommand::ToolCommand(std::filesystem::path program) : program_(std::move(program)) {}

ToolCommand& ToolCommand::arg(std::string value) {
  arguments_.push_back(std::move(value));
  return *this;
}

ToolCommand& ToolCommand::args(const std::vector<std::string>& values) {
  arguments_.insert(arguments_.end(), values.begin(), values.end());
  return *this;
}

ToolCommand& ToolCommand::env(const std::string& name, std::string value) {
  env_changes_[name] = std::move(value);
  return *this;
}

ToolCommand& ToolCommand::env_remove(const std::string& name) {
  // The empty entry marks a removal. Erasing it would only drop the change and let the inherited
  // value through.
  env_changes_[name] = std::nullopt;
  return *this;
}

ToolCommand& ToolCommand::working_dir(std::filesystem::path folder) {
  working_folder_ = std::move(folder);
  return *this;
}

ToolCommand& ToolCommand::stdin_to(Stdio stdio) {
  stdin_ = stdio;
  return *this;
}

ToolCommand& ToolCommand::stdout_to(Stdio stdio) {
  stdout_ = stdio;
  return *this;
}

ToolCommand& ToolCommand::stderr_to(Stdio stdio) {
  stderr_ = stdio;
  return *this;
}

ToolCommand& ToolCommand::die_with_parent(bool value) {
  die_with_parent_ = value;
  return *this;
}

ToolCommand tool_command(const std::filesystem::path& program) {
  ToolCommand command(program);
  const auto parent = program.parent_path();
  std::error_code error;
  // With the error code, a folder that can't be examined counts as absent instead of throwing.
  if (!parent.empty() && std::filesystem::is_directory(parent, error)) command.working_dir(parent);
  return command;
}

}  // namespace wq
