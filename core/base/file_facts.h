#pragma once
// What the system says about a path: size, last-modified time, kind and
// identity (device and inode, so two names of one file can be told apart
// from two equal files). Reading never fails loudly: a path that can't be
// read gives none.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace wq {

// A file's last-modified time, to the nanosecond.
using FileTime = std::chrono::sys_time<std::chrono::nanoseconds>;

struct FileFacts {
  std::uint64_t size = 0;
  FileTime modified;
  FileTime accessed;
  dev_t device = 0;
  ino_t inode = 0;
  bool is_directory = false;
  bool is_link = false;     // only ever true from `own_file_facts`
  bool is_regular = false;  // a plain file

  // Both name the same file on disk.
  bool same_file_as(const FileFacts& other) const { return device == other.device && inode == other.inode; }
};

// Facts of the path, following symbolic links.
std::optional<FileFacts> file_facts(const std::filesystem::path& path);
// Facts of the path itself: a symbolic link is described, not followed.
std::optional<FileFacts> own_file_facts(const std::filesystem::path& path);

// The path names something that is neither a folder nor a link, links
// followed: what the library counts as an existing file.
bool is_existing_file(const std::filesystem::path& path);

}  // namespace wq
