#include "core/setup/tool_files.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>

#include "core/base/unique_fd.h"
#include "core/base/utf8.h"

namespace wq {

namespace {

struct ArchiveCloser {
  void operator()(archive* reader) const { archive_read_free(reader); }
};
using ArchiveReader = std::unique_ptr<archive, ArchiveCloser>;

Error archive_failure(archive* reader) {
  const char* text = archive_error_string(reader);
  return Error(text ? text : "the archive could not be read");
}

std::string with_slashes(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

// The entry's name as text: its bytes when they are UTF-8, else a legacy
// zip name whose other bytes can only be part of a folder prefix (the wanted
// paths are ASCII), kept as replacement characters.
std::string entry_name(archive_entry* entry) {
  const char* raw = archive_entry_pathname(entry);
  if (!raw) raw = archive_entry_pathname_utf8(entry);
  if (!raw) return {};
  return lossy_utf8(raw);
}

// Whether the name may be taken at all: not absolute, no "..", not a folder.
bool is_plain_relative(const std::string& name) {
  if (name.empty() || name.front() == '/' || name.back() == '/') return false;
  std::size_t start = 0;
  while (start <= name.size()) {
    const std::size_t end = std::min(name.find('/', start), name.size());
    if (name.compare(start, end - start, "..") == 0 && end - start == 2) return false;
    start = end + 1;
  }
  return true;
}

Result<void> write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t wrote = ::write(fd, data, size);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return fail(system_error(errno));
    data += wrote;
    size -= static_cast<std::size_t>(wrote);
  }
  return {};
}

Result<void> copy_entry(archive* reader, const std::filesystem::path& destination) {
  UniqueFd file(::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755));
  if (!file) return fail(system_error(errno));
  if (::fchmod(file.get(), 0755) != 0) return fail(system_error(errno));
  const void* block = nullptr;
  std::size_t size = 0;
  la_int64_t offset = 0;
  la_int64_t written = 0;
  while (true) {
    const int status = archive_read_data_block(reader, &block, &size, &offset);
    if (status == ARCHIVE_EOF) break;
    if (status < ARCHIVE_WARN) return fail(archive_failure(reader));
    // Sparse entries leave holes between blocks.
    if (offset > written && ::ftruncate(file.get(), offset) != 0) return fail(system_error(errno));
    if (offset != written && ::lseek(file.get(), offset, SEEK_SET) < 0) return fail(system_error(errno));
    if (auto wrote = write_all(file.get(), static_cast<const char*>(block), size); !wrote) return wrote;
    written = offset + static_cast<la_int64_t>(size);
  }
  if (::close(file.release()) != 0) return fail(system_error(errno));
  return {};
}

}  // namespace

bool entry_matches(std::string_view name, std::string_view wanted) {
  const std::string normal = with_slashes(name);
  std::string_view bare = wanted;
  while (!bare.empty() && bare.front() == '/') bare.remove_prefix(1);
  if (normal == bare) return true;
  return !wanted.empty() && wanted.front() == '/' && normal.ends_with(wanted);
}

Result<void> extract_tool(std::string_view tool, std::string_view wanted,
                          const std::filesystem::path& archive_path,
                          const std::filesystem::path& destination) {
  std::error_code ignored;
  std::filesystem::remove(destination, ignored);

  ArchiveReader reader(archive_read_new());
  archive_read_support_filter_all(reader.get());
  archive_read_support_format_zip_seekable(reader.get());
  archive_read_support_format_tar(reader.get());
  archive_read_support_format_gnutar(reader.get());
  if (archive_read_open_filename(reader.get(), archive_path.c_str(), 65536) != ARCHIVE_OK) {
    if (!std::filesystem::exists(archive_path, ignored)) return fail(system_error(ENOENT));
    return fail(archive_failure(reader.get()));
  }
  archive_entry* entry = nullptr;
  while (true) {
    const int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    if (status == ARCHIVE_FATAL) return fail(archive_failure(reader.get()));
    if (status == ARCHIVE_RETRY) continue;
    // A link of either kind, a folder, a device: nothing that is not a plain
    // file is ever placed.
    if (archive_entry_filetype(entry) != AE_IFREG || archive_entry_hardlink(entry) ||
        archive_entry_symlink(entry))
      continue;
    const std::string name = with_slashes(entry_name(entry));
    if (!is_plain_relative(name) || !entry_matches(name, wanted)) continue;
    return copy_entry(reader.get(), destination);
  }
  return fail(std::string(tool) + " wasn't where expected in its download");
}

Result<void> install_file(const std::filesystem::path& source, const std::filesystem::path& target,
                          FileOps& files) {
  return with_context(files.rename(source, target), "install " + home_relative(target.string()));
}

}  // namespace wq
