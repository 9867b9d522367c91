/*
 * Downloads a URL to a file so that the final path only ever receives a complete body. The bytes
 * go to a ".part" file beside the target, are synced and closed, and only then renamed into place.
 * A failure along the way is returned to the caller and the temporary file is removed.
 */
#include "core/net/download_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "core/base/file_ops.h"
#include "core/base/unique_fd.h"

namespace wq {

namespace {

Error file_error(const char* action, const std::filesystem::path& path, int error_number) {
  return system_error(error_number).context(std::string(action) + " " + home_relative(path.string()));
}

// Removes the file unless released: every failure path leaves no temporary.
class RemoveOnFailure {
 public:
  explicit RemoveOnFailure(std::filesystem::path path) : path_(std::move(path)) {}
  ~RemoveOnFailure() {
    if (armed_) {
      // The overload with an error code doesn't throw, which matters in a destructor.
      std::error_code ignored;
      std::filesystem::remove(path_, ignored);
    }
  }
  void release() { armed_ = false; }

 private:
  std::filesystem::path path_;
  bool armed_ = true;
};

}  // namespace

Result<std::uint64_t> stream_to_file(DownloadReader& reader, const std::filesystem::path& temporary,
                                     const DownloadProgress& on_progress, std::optional<std::uint64_t> limit,
                                     std::string_view url) {
  UniqueFd file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!file) return fail(file_error("create", temporary, errno));
  // Set up only after the open succeeded, so a failed create removes nothing.
  RemoveOnFailure cleanup(temporary);
  std::vector<char> buffer(65536);
  std::uint64_t done = 0;
  while (true) {
    auto got = reader.read(buffer);
    if (!got) return fail(std::move(got.error()));
    if (*got == 0) break;
    if (auto wrote = write_to_fd(file.get(), std::string_view(buffer.data(), *got)); !wrote)
      return fail(std::move(wrote.error()).context("write " + home_relative(temporary.string())));
    done += *got;
    // Checked after the write, so the file may briefly exceed the limit by up to one buffer.
    // Exactly the limit is accepted.
    if (limit && done > *limit) return fail(url_without_query(url) + " is larger than expected");
    if (on_progress) on_progress(done);
  }
  if (::fsync(file.get()) != 0) return fail(file_error("write", temporary, errno));
  // The descriptor is released first so that the destructor doesn't close it again. Close can
  // still report a failed write.
  if (::close(file.release()) != 0) return fail(file_error("write", temporary, errno));
  cleanup.release();
  return done;
}

Result<std::uint64_t> download_to_file(HttpAgent& agent, std::string_view url,
                                       const std::filesystem::path& final_path,
                                       const std::atomic<bool>& cancel, const DownloadProgress& on_progress,
                                       std::optional<std::uint64_t> limit) {
  auto reader = start_download(agent, url, cancel);
  if (!reader) return fail(std::move(reader.error()));
  // The same directory keeps the rename within one file system.
  const auto temporary = std::filesystem::path(final_path.string() + ".part");
  auto written = stream_to_file(*reader, temporary, on_progress, limit, url);
  if (!written) return fail(std::move(written.error()));
  if (::rename(temporary.c_str(), final_path.c_str()) != 0) {
    // Saved first because the removal may change errno.
    const int error_number = errno;
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    return fail(file_error("move into place", final_path, error_number));
  }
  return *written;
}

}  // namespace wq
