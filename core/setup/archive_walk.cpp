/*
 * Reads zip and tar archives through libarchive and hands each entry to a visitor, which may have
 * its data written to disk. `walk_archive` owns the reader, and the `ArchiveItemData` it passes
 * along borrows it, so data can be taken only while the visitor is looking at that entry. Names
 * reach the visitor as UTF-8 text with forward slashes, and `is_plain_relative` tests names in
 * that form.
 */
#include "core/setup/archive_walk.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "core/base/file_ops.h"
#include "core/base/unique_fd.h"
#include "core/base/utf8.h"

namespace wq {

namespace {

struct ArchiveCloser {
  void operator()(archive* reader) const { archive_read_free(reader); }
};
using ArchiveReader = std::unique_ptr<archive, ArchiveCloser>;

// libarchive may have no text for a failure, hence the fallback.
Error archive_failure(archive* reader) {
  const char* text = archive_error_string(reader);
  return Error(text ? text : "the archive could not be read");
}

std::string with_slashes(std::string name) {
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

// The entry's name as text: its bytes when they are UTF-8, else a legacy
// zip name whose other bytes are kept as replacement characters.
std::string entry_name(archive_entry* entry) {
  const char* raw = archive_entry_pathname(entry);
  if (!raw) raw = archive_entry_pathname_utf8(entry);
  if (!raw) return {};
  return with_slashes(lossy_utf8(raw));
}

ArchiveItem::Type entry_type(archive_entry* entry) {
  // Asked first because a hard link in a tar can also carry a regular file type, and would
  // otherwise pass for a file without data.
  if (archive_entry_hardlink(entry)) return ArchiveItem::Type::hardlink;
  switch (archive_entry_filetype(entry)) {
    case AE_IFREG:
      return ArchiveItem::Type::file;
    case AE_IFDIR:
      return ArchiveItem::Type::folder;
    case AE_IFLNK:
      return ArchiveItem::Type::symlink;
    default:
      return ArchiveItem::Type::other;
  }
}

}  // namespace

Result<void> ArchiveItemData::write_to(const std::filesystem::path& destination, mode_t mode) {
  std::error_code ignored;
  // The result can be ignored: if something is still there, `O_EXCL` makes the open below fail.
  std::filesystem::remove(destination, ignored);
  UniqueFd file(::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!file) return fail(system_error(errno));
  // The process's umask may have cut bits from the mode at opening: 0755 under umask 077 gives
  // 0700. This sets the mode as asked.
  if (::fchmod(file.get(), mode) != 0) return fail(system_error(errno));
  const void* block = nullptr;
  std::size_t size = 0;
  la_int64_t offset = 0;
  la_int64_t written = 0;
  while (true) {
    const int status = archive_read_data_block(reader_, &block, &size, &offset);
    if (status == ARCHIVE_EOF) break;
    // libarchive's statuses fall as they get worse, so a warning goes on and only worse results
    // end the copy.
    if (status < ARCHIVE_WARN) return fail(archive_failure(reader_));
    // Sparse entries leave holes between blocks.
    if (offset > written && ::ftruncate(file.get(), offset) != 0) return fail(system_error(errno));
    if (offset != written && ::lseek(file.get(), offset, SEEK_SET) < 0) return fail(system_error(errno));
    if (auto wrote = write_to_fd(file.get(), std::string_view(static_cast<const char*>(block), size)); !wrote)
      return wrote;
    // The end of this block: offset 8192 with 512 bytes gives 8704, and a next block at 8704 needs
    // no seek.
    written = offset + static_cast<la_int64_t>(size);
  }
  // Closed by hand because a write error may show up only here; `release` keeps the destructor
  // from closing it again.
  if (::close(file.release()) != 0) return fail(system_error(errno));
  return {};
}

Result<void> walk_archive(const std::filesystem::path& archive_path, const ArchiveVisit& visit) {
  ArchiveReader reader(archive_read_new());
  archive_read_support_filter_all(reader.get());
  archive_read_support_format_zip_seekable(reader.get());
  archive_read_support_format_tar(reader.get());
  archive_read_support_format_gnutar(reader.get());
  if (archive_read_open_filename(reader.get(), archive_path.c_str(), 65536) != ARCHIVE_OK) {
    std::error_code ignored;
    // A missing archive is reported as the system's own error rather than in libarchive's words.
    if (!std::filesystem::exists(archive_path, ignored)) return fail(system_error(ENOENT));
    return fail(archive_failure(reader.get()));
  }
  archive_entry* entry = nullptr;
  ArchiveItemData data(reader.get());
  while (true) {
    const int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) return {};
    if (status == ARCHIVE_FATAL) return fail(archive_failure(reader.get()));
    if (status == ARCHIVE_RETRY) continue;
    ArchiveItem item{entry_name(entry), entry_type(entry), {}};
    if (const char* target = archive_entry_hardlink(entry)) item.link_target = lossy_utf8(target);
    if (const char* target = archive_entry_symlink(entry)) item.link_target = lossy_utf8(target);
    // The visitor answers true to stop the walk, which still counts as success, or false to go on;
    // its error ends the walk and is passed up.
    auto stop = visit(item, data);
    if (!stop) return fail(std::move(stop.error()));
    if (*stop) return {};
  }
}

bool is_plain_relative(const std::string& name) {
  if (name.empty() || name.front() == '/' || name.back() == '/') return false;
  std::size_t start = 0;
  // Looks at each part between slashes: `a/../b` fails at its second part, while `a..b` is one
  // part and passes. The last part ends at the name's size, which puts `start` one past it and
  // ends the loop.
  while (start <= name.size()) {
    const std::size_t end = std::min(name.find('/', start), name.size());
    if (name.compare(start, end - start, "..") == 0 && end - start == 2) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace wq
