/*
 * Builds zip and compressed tar files with libarchive from a list of entries, writing a header and
 * then any data for each in list order, so duplicates and odd names are passed on as given.
 * Trouble opening the file or writing a header is recorded as a test failure, and the function
 * runs on.
 */
#include "core/setup/testing/archives.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include "core/testing/scoped_env.h"

namespace wq::testing {

void write_archive(const std::filesystem::path& path, ArchiveFormat format,
                   const std::vector<ArchiveEntry>& entries) {
  archive* writer = archive_write_new();
  if (format == ArchiveFormat::zip) {
    archive_write_set_format_zip(writer);
  } else {
    archive_write_set_format_pax_restricted(writer);
    if (format == ArchiveFormat::tar_xz)
      archive_write_add_filter_xz(writer);
    else
      archive_write_add_filter_bzip2(writer);
  }
  if (archive_write_open_filename(writer, path.c_str()) != ARCHIVE_OK)
    ADD_FAILURE() << "open " << path << ": " << archive_error_string(writer);
  for (const auto& item : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, item.name.c_str());
    switch (item.kind) {
      case ArchiveEntry::Kind::file:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0755);
        // The header carries the size, so it has to be set before archive_write_header.
        archive_entry_set_size(entry, static_cast<la_int64_t>(item.content.size()));
        break;
      case ArchiveEntry::Kind::folder:
        archive_entry_set_filetype(entry, AE_IFDIR);
        archive_entry_set_perm(entry, 0755);
        break;
      case ArchiveEntry::Kind::symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_perm(entry, 0777);
        archive_entry_set_symlink(entry, item.content.c_str());
        break;
      // A hard link is an entry of regular type with a target and no size of its own.
      case ArchiveEntry::Kind::hardlink:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0755);
        archive_entry_set_hardlink(entry, item.content.c_str());
        break;
    }
    if (archive_write_header(writer, entry) != ARCHIVE_OK)
      ADD_FAILURE() << "entry " << item.name << ": " << archive_error_string(writer);
    // For a link, content is the target's name and not data, so only files get a body. An empty
    // file is complete with its header.
    if (item.kind == ArchiveEntry::Kind::file && !item.content.empty())
      archive_write_data(writer, item.content.data(), item.content.size());
    archive_entry_free(entry);
  }
  // Closing writes the archive's end, such as a zip's central directory, without which the file
  // can't be read back whole.
  archive_write_close(writer);
  archive_write_free(writer);
}

std::string archive_bytes(ArchiveFormat format, const std::vector<ArchiveEntry>& entries) {
  TempDir scratch;
  write_archive(scratch / "archive", format, entries);
  return read_file(scratch / "archive");
}

}  // namespace wq::testing
