#pragma once
// Test helpers for the environment and for scratch folders.

#include <filesystem>
#include <optional>
#include <string>

namespace wq::testing {

// Sets (or with none, unsets) an environment variable until destroyed.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// A fresh empty folder under the system's temporary folder, removed with
// everything in it when destroyed.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Writes `text` to `path` (creating parent folders); optionally executable.
void write_file(const std::filesystem::path& path, const std::string& text, bool executable = false);
std::string read_file(const std::filesystem::path& path);

}  // namespace wq::testing
