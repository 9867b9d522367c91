#pragma once
// Tool archives written at test time, with whatever entries a test needs:
// plain files, folders, symbolic and hard links, odd names.

#include <filesystem>
#include <string>
#include <vector>

namespace wq::testing {

struct ArchiveEntry {
  enum class Kind { file, folder, symlink, hardlink };
  std::string name;
  std::string content;  // a file's bytes, or a link's target
  Kind kind = Kind::file;
};

enum class ArchiveFormat { zip, tar_xz, tar_bz2 };

void write_archive(const std::filesystem::path& path, ArchiveFormat format,
                   const std::vector<ArchiveEntry>& entries);
// The bytes of such an archive.
std::string archive_bytes(ArchiveFormat format, const std::vector<ArchiveEntry>& entries);

}  // namespace wq::testing
