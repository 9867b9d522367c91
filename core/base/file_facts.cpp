/*
 * Turns what stat or lstat reports about a path into a FileFacts through one shared conversion, so
 * the two readers differ only in whether a final symbolic link is followed. Any failure becomes an
 * empty optional, and the reason left in errno isn't passed on.
 */
#include "core/base/file_facts.h"

#include <sys/stat.h>

namespace wq {

namespace {

FileFacts facts_of(const struct stat& st) {
  FileFacts facts;
  facts.size = static_cast<std::uint64_t>(st.st_size);
  facts.modified =
      FileTime(std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec));
  facts.accessed =
      FileTime(std::chrono::seconds(st.st_atim.tv_sec) + std::chrono::nanoseconds(st.st_atim.tv_nsec));
  facts.device = st.st_dev;
  facts.inode = st.st_ino;
  facts.is_directory = S_ISDIR(st.st_mode);
  facts.is_link = S_ISLNK(st.st_mode);
  facts.is_regular = S_ISREG(st.st_mode);
  return facts;
}

}  // namespace

std::optional<FileFacts> file_facts(const std::filesystem::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return facts_of(st);
}

std::optional<FileFacts> own_file_facts(const std::filesystem::path& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return facts_of(st);
}

// A pipe, socket or device counts as well, since `is_regular` isn't asked; a dangling link fails
// in stat and gives false.
bool is_existing_file(const std::filesystem::path& path) {
  auto facts = file_facts(path);
  return facts && !facts->is_directory && !facts->is_link;
}

}  // namespace wq
