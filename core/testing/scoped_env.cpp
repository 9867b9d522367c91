/*
 * Changes environment variables and makes scratch folders, undoing both in destructors, and reads
 * or writes whole files. The environment belongs to the whole process, so overlapping changes to
 * one variable must be undone in reverse order, as nested scopes do.
 */
#include "core/testing/scoped_env.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace wq::testing {

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  // Copied at once, since a later setenv may invalidate getenv's pointer. None means unset, which
  // differs from set but empty.
  if (const char* old = ::getenv(name_.c_str())) old_ = old;
  if (value)
    ::setenv(name_.c_str(), value->c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
  if (old_)
    ::setenv(name_.c_str(), old_->c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

TempDir::TempDir() {
  // mkdtemp replaces the X's in place, so it needs a writable string.
  std::string pattern = (std::filesystem::temp_directory_path() / "wq-test-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void write_file(const std::filesystem::path& path, const std::string& text, bool executable) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  {
    // The inner block closes the file before it can be run; Linux refuses to execute a file still
    // open for writing.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
  }
  if (executable)
    std::filesystem::permissions(path, std::filesystem::perms::owner_all |
                                           std::filesystem::perms::group_read |
                                           std::filesystem::perms::group_exec);
}

std::filesystem::path touch(const std::filesystem::path& path) {
  write_file(path, "x");
  return path;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

}  // namespace wq::testing
