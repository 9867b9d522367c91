/*
 * Measures disk use, reads footage spans out of file names and stamps file times through POSIX
 * calls. Listing filters a folder entry by entry and hands each remaining path to the name parser,
 * so the name format is defined in one place. Both time setters share a helper that takes the
 * index of the time to change. Filesystem errors shorten a size or a listing, while the time
 * setters return them to the caller.
 */
#include "core/library_files/library_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/base/decimal.h"
#include "core/store/paths.h"

namespace wq {

namespace fs = std::filesystem;

// Using lstat keeps the recursion from passing through a link, which could lead out of the tree or
// round in a circle. A folder's own inode size adds nothing, and a listing error midway ends the
// loop with the sum so far.
std::uint64_t folder_size(const fs::path& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return 0;
  if (!S_ISDIR(st.st_mode)) return static_cast<std::uint64_t>(st.st_size);
  std::uint64_t total = 0;
  std::error_code ec;
  for (fs::directory_iterator it(path, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
    total += folder_size(it->path());
  return total;
}

std::optional<FootageSpan> leading_id_of_file_name(const fs::path& path) {
  std::string name = path.filename().native();
  if (path_text(name) != name) return std::nullopt;
  std::string_view stem(name);
  // The cut is at the first dot, so "12-5000-65000.part.mkv" leaves "12-5000-65000": id 12, from
  // 5.0 s to 65.0 s. In "1-2-3-4" the end text becomes "3-4", which is no number, so the name is
  // refused.
  stem = stem.substr(0, stem.find('.'));
  std::size_t first = stem.find('-');
  if (first == std::string_view::npos) return std::nullopt;
  std::size_t second = stem.find('-', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  auto id = parse_int64(stem.substr(0, first));
  auto start = parse_int64(stem.substr(first + 1, second - first - 1));
  auto end = parse_int64(stem.substr(second + 1));
  if (!id || !start || !end) return std::nullopt;
  return FootageSpan{*id, static_cast<double>(*start) / 1000.0, static_cast<double>(*end) / 1000.0};
}

std::vector<FootageFile> list_files_of_id(const fs::path& folder, std::int64_t vod_id) {
  std::vector<FootageFile> files;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path& path = it->path();
    // Links are followed: a link to a footage file counts as that file.
    std::error_code status_error;
    fs::file_status status = fs::status(path, status_error);
    if (status_error || fs::is_directory(status)) continue;
    if (path_text(path.filename()).find(".part") != std::string::npos) continue;
    auto span = leading_id_of_file_name(path);
    if (!span || span->vod_id != vod_id) continue;
    files.push_back({path, span->start, span->end});
  }
  return files;
}

namespace {

// Sets one of the file's times (0: access, 1: modification) and leaves the
// other alone.
Result<void> set_file_time(const fs::path& path, int which, std::chrono::system_clock::time_point time) {
  // Without O_CREAT a missing file is an error, and O_NONBLOCK makes a FIFO that has no reader
  // fail at once instead of blocking here.
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fail(system_error(errno));
  auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
  struct timespec times[2];
  times[1 - which].tv_nsec = UTIME_OMIT;
  times[1 - which].tv_sec = 0;
  times[which].tv_sec = static_cast<time_t>(since_epoch / 1'000'000'000);
  times[which].tv_nsec = static_cast<long>(since_epoch % 1'000'000'000);
  // Division truncates toward zero, so a time before 1970 can leave a negative remainder, which
  // futimens rejects. For -1 ns, 0 s and -1 ns become -1 s and 999,999,999 ns.
  if (times[which].tv_nsec < 0) {
    times[which].tv_nsec += 1'000'000'000;
    times[which].tv_sec -= 1;
  }
  int rc = ::futimens(fd, times);
  // Kept before close, which may overwrite errno.
  int saved = errno;
  ::close(fd);
  if (rc != 0) return fail(system_error(saved));
  return {};
}

}  // namespace

Result<void> touch_file(const fs::path& path, std::chrono::system_clock::time_point time) {
  return set_file_time(path, 1, time);
}

Result<void> mark_file_used(const fs::path& path, std::chrono::system_clock::time_point time) {
  return set_file_time(path, 0, time);
}

}  // namespace wq
