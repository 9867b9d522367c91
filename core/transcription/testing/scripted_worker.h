#pragma once
// A stand-in for the transcription worker program: a shell script that saves
// its arguments beside itself ("args") and then runs a body of shell lines
// (usually printing the worker's JSON lines).

#include <filesystem>
#include <string>
#include <vector>

#include "core/testing/scoped_env.h"
#include "core/transcription/pipeline.h"

namespace wq::testing {

class ScriptedWorker {
 public:
  // The script is `name` in a fresh folder.
  explicit ScriptedWorker(const std::string& body, const std::string& name = "worker");
  // The script is `folder`/`name` (the folder outlives the worker).
  ScriptedWorker(const std::string& body, const std::filesystem::path& folder, const std::string& name);

  const std::filesystem::path& exe() const { return exe_; }
  std::filesystem::path file(const std::string& name) const { return exe_.parent_path() / name; }
  std::vector<std::string> arguments() const;
  WorkerSetup setup() const { return {exe_, "/models/m", {}, "cpu", 2}; }

 private:
  TempDir dir_;
  std::filesystem::path exe_;
};

// Shell lines that print the lines exactly as given.
std::string print_lines(const std::vector<std::string>& lines);

}  // namespace wq::testing
