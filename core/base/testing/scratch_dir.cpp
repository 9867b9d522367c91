/*
 * Gives a test its own folder under the system's temporary directory, and whole-file helpers that
 * work on any path.
 */
#include "core/base/testing/scratch_dir.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>

namespace wq::testing {

namespace fs = std::filesystem;

ScratchDir::ScratchDir() {
  // mkdtemp replaces the X letters in place, so it needs a string it may write to.
  std::string pattern = (fs::temp_directory_path() / "wq-test-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("can't make a scratch folder");
  // Resolved, so paths the code under test canonicalizes compare equal.
  path_ = fs::canonical(pattern);
}

ScratchDir::~ScratchDir() {
  // With an error code remove_all doesn't throw for a file system error, which would end the
  // program when leaving a destructor.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

void write_file(const fs::path& path, std::string_view content) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  // Flushed here so that a late write error is noticed; the stream's destructor would drop it.
  if (!out.flush()) throw std::runtime_error("can't write " + path.string());
}

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return std::move(text).str();
}

}  // namespace wq::testing
