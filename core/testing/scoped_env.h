#pragma once
// Test helpers for the environment and for scratch folders.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

// Unsets the proxy variables for its lifetime, so loopback fixtures are
// reached directly by this process and the tools it starts.
class ScopedNoProxy {
 public:
  ScopedNoProxy() {
    for (const char* name :
         {"ALL_PROXY", "all_proxy", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"})
      unset_.push_back(std::make_unique<ScopedEnv>(name, std::nullopt));
  }

 private:
  std::vector<std::unique_ptr<ScopedEnv>> unset_;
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
// Writes a one-byte file (and its folders) and answers its path.
std::filesystem::path touch(const std::filesystem::path& path);

}  // namespace wq::testing
