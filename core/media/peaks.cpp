/*
 * Stores and loads one VOD's levels as raw bytes in a file named after its id. Writing makes the
 * folder, fills a temporary file beside the target and has it moved into place; reading loops
 * until the file's end. Both get the file name from peaks_path, so they agree on it.
 */
#include "core/media/peaks.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "core/base/unique_fd.h"

namespace wq {

namespace fs = std::filesystem;

namespace {

// Process-wide, so two writes in one process never share a temporary name.
std::atomic<uint64_t> next_write{0};

}  // namespace

fs::path peaks_path(const fs::path& peaks_folder, int64_t vod_id) {
  return peaks_folder / (std::to_string(vod_id) + ".peaks");
}

Result<void> write_peaks(const fs::path& peaks_folder, int64_t vod_id, const std::vector<uint8_t>& levels,
                         FileOps& files) {
  if (auto created = files.create_directories(peaks_folder); !created) return created;
  // For VOD 42 in process 900 the first write uses 42.peaks.900-0.tmp: the process id keeps
  // processes apart, the counter the writes within one.
  const fs::path temporary = peaks_folder / (std::to_string(vod_id) + ".peaks." + std::to_string(::getpid()) +
                                             "-" + std::to_string(next_write++) + ".tmp");
  const std::string_view bytes(reinterpret_cast<const char*>(levels.data()), levels.size());
  auto written = write_file_whole(files, peaks_path(peaks_folder, vod_id), bytes, {.temporary = temporary});
  // The removal's own result is dropped, so the caller gets the error that made the write fail.
  if (!written) (void)files.remove_file(temporary);
  return written;
}

Result<std::vector<uint8_t>> read_peaks(const fs::path& peaks_folder, int64_t vod_id) {
  UniqueFd file(::open(peaks_path(peaks_folder, vod_id).c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) return fail(system_error(errno));
  std::vector<uint8_t> bytes;
  uint8_t buffer[65536];
  while (true) {
    const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(system_error(errno));
    if (got == 0) return bytes;
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
}

}  // namespace wq
