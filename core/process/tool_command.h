#pragma once
// How to start one external program: its path, arguments, environment
// changes, working folder and what each standard stream is connected to.
// Children are always started from an argument vector, never through a shell.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace wq {

// What a child's standard stream is connected to.
enum class Stdio { null, inherit, pipe };

class ToolCommand {
 public:
  explicit ToolCommand(std::filesystem::path program);

  ToolCommand& arg(std::string value);
  ToolCommand& args(const std::vector<std::string>& values);
  // Sets a variable in the child's environment (the rest is inherited).
  ToolCommand& env(const std::string& name, std::string value);
  // Leaves a variable out of the child's environment.
  ToolCommand& env_remove(const std::string& name);
  ToolCommand& working_dir(std::filesystem::path folder);
  ToolCommand& stdin_to(Stdio stdio);
  ToolCommand& stdout_to(Stdio stdio);
  ToolCommand& stderr_to(Stdio stdio);
  // With true (the default) the child is killed when this process dies,
  // however it dies. Turn it off only for programs meant to outlive us.
  ToolCommand& die_with_parent(bool value);

  const std::filesystem::path& program() const { return program_; }
  const std::vector<std::string>& arguments() const { return arguments_; }
  // Changes to the inherited environment: a value to set, or none to remove.
  const std::map<std::string, std::optional<std::string>>& env_changes() const { return env_changes_; }
  const std::optional<std::filesystem::path>& working_folder() const { return working_folder_; }
  Stdio stdin_stdio() const { return stdin_; }
  Stdio stdout_stdio() const { return stdout_; }
  Stdio stderr_stdio() const { return stderr_; }
  bool dies_with_parent() const { return die_with_parent_; }

 private:
  std::filesystem::path program_;
  std::vector<std::string> arguments_;
  std::map<std::string, std::optional<std::string>> env_changes_;
  std::optional<std::filesystem::path> working_folder_;
  Stdio stdin_ = Stdio::null;
  Stdio stdout_ = Stdio::null;
  Stdio stderr_ = Stdio::null;
  bool die_with_parent_ = true;
};

// The command every child of the program starts from: the given program
// (a full path, or a bare name looked up on PATH), run in the folder that
// holds it when the path names an existing parent folder (a bare name keeps
// the inherited working folder). All three standard streams start on the
// null device; callers ask for pipes on the streams they read.
ToolCommand tool_command(const std::filesystem::path& program);

}  // namespace wq
