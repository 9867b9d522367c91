#pragma once
// A fresh, empty folder for one test, removed with everything in it when the
// test ends, and two small helpers to write and read whole files in tests.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace wq::testing {

class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& rest) const { return path_ / rest; }

 private:
  std::filesystem::path path_;
};

// Writes `content` to `path`, creating its missing parent folders.
void write_file(const std::filesystem::path& path, std::string_view content);
// The whole content of a file, or none when it can't be read.
std::optional<std::string> read_file(const std::filesystem::path& path);

}  // namespace wq::testing
