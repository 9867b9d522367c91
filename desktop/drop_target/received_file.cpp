/*
 * Receives one file as a stream of bytes into a part file and gives it its final name only once it
 * is whole. begin picks a free name and creates the part file, write gathers bytes in a 1 MiB
 * buffer, and finish flushes, syncs, closes and moves. A failed finish and an object dropped
 * unfinished both go through abandon, which removes the part file and the list entry. open_ marks
 * the one object that still owes this cleanup. The cancel flag and the byte count are shared with
 * the job list's copy of the job.
 */
#include "desktop/drop_target/received_file.h"

#include <fcntl.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "core/base/lower_case.h"
#include "core/base/utf8.h"
#include "core/clips/clip_handout.h"
#include "core/library_files/media_types.h"
#include "core/vod_library/add_vod.h"

namespace wq {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t buffer_size = 1 << 20;
constexpr auto notice_every = std::chrono::milliseconds(250);

std::atomic<int64_t> next_receive_id{1};

// A used-up quota (EDQUOT) counts as a full disk too: either way the user has to make room.
bool disk_full(const Error& error) {
  return error.system_errno() == ENOSPC || error.system_errno() == EDQUOT;
}

// symlink_status looks at the link itself, so a link whose target is gone still counts as taken.
bool exists_or_unreadable(const fs::path& path) {
  std::error_code error;
  return fs::symlink_status(path, error).type() != fs::file_type::not_found && !error;
}

}  // namespace

std::optional<std::string> received_name(std::string_view offered) {
  // Only the last dot counts: "talk.final.mp4" splits into "talk.final" and "mp4".
  std::size_t dot = offered.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  std::string extension = ascii_lower(offered.substr(dot + 1));
  if (extension.empty() || !is_valid_utf8(extension)) return std::nullopt;
  std::optional<std::string_view> mime = mime_for_path("x." + extension);
  if (!mime || !(mime->starts_with("video/") || mime->starts_with("audio/"))) return std::nullopt;
  return safe_file_name(offered.substr(0, dot)) + "." + extension;
}

fs::path part_path(const fs::path& file) {
  fs::path part = file;
  part += ".part";
  return part;
}

fs::path unique_received_path(const fs::path& folder, std::string_view name) {
  std::string_view stem = name;
  std::optional<std::string_view> extension = file_extension_of(name);
  // The extra 1 is the dot: "clip.mp4" has 8 characters, less 3 and 1 leaves "clip".
  if (extension) stem = name.substr(0, name.size() - extension->size() - 1);
  fs::path candidate = folder / std::string(name);
  // A receive under way has only its part file on disk, so both names must be free. Numbers go on
  // the stem as given: a taken "clip (2).mp4" leads to "clip (2) (2).mp4".
  for (int n = 2; exists_or_unreadable(candidate) || exists_or_unreadable(part_path(candidate)); ++n) {
    std::string numbered = std::string(stem) + " (" + std::to_string(n) + ")";
    if (extension) numbered += "." + std::string(*extension);
    candidate = folder / numbered;
  }
  return candidate;
}

std::string why_not_received(const Error& error) {
  if (disk_full(error)) return "There's no room to save it.";
  return "It couldn't be saved.";
}

Result<ReceivedFile> ReceivedFile::begin(JobBoard& jobs, const fs::path& incoming, std::string_view offered,
                                         std::optional<uint64_t> size, FileOps& ops) {
  std::optional<std::string> name = received_name(offered);
  if (!name) return fail("not a video or audio file");
  if (auto made = ops.create_directories(incoming); !made) return fail(std::move(made.error()));

  // The list's lock is held from the choice of the name until the receive is
  // listed, so two receives never choose one name.
  return jobs.receives.with([&](std::vector<ReceiveJob>& list) -> Result<ReceivedFile> {
    fs::path target = unique_received_path(incoming, *name);
    // O_EXCL makes the open fail if another program created the part file after the check above,
    // so its contents are not overwritten.
    UniqueFd fd(::open(part_path(target).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (!fd) return fail(system_error(errno).context("create " + home_relative(part_path(target).string())));
    ReceiveJob job;
    job.id = next_receive_id.fetch_add(1);
    job.name = target.filename().string();
    job.expected = size;
    // The list gets a copy; its cancel and received pointers lead to the same values as the copy
    // this object keeps.
    list.push_back(job);
    return ReceivedFile(jobs, ops, std::move(target), std::move(fd), std::move(job));
  });
}

ReceivedFile::ReceivedFile(JobBoard& jobs, FileOps& ops, fs::path target, UniqueFd fd, ReceiveJob job)
    : jobs_(&jobs),
      ops_(&ops),
      target_(std::move(target)),
      part_(part_path(target_)),
      fd_(std::move(fd)),
      job_(std::move(job)),
      last_notice_(std::chrono::steady_clock::now()) {
  buffer_.reserve(buffer_size);
  jobs_->notify();
}

// Clearing the other object's open_ keeps its destructor from deleting the part file that now
// belongs here.
ReceivedFile::ReceivedFile(ReceivedFile&& other) noexcept
    : jobs_(other.jobs_),
      ops_(other.ops_),
      target_(std::move(other.target_)),
      part_(std::move(other.part_)),
      fd_(std::move(other.fd_)),
      job_(other.job_),
      buffer_(std::move(other.buffer_)),
      last_notice_(other.last_notice_),
      open_(std::exchange(other.open_, false)) {}

ReceivedFile::~ReceivedFile() {
  if (open_) abandon();
}

// The buffer is emptied even when the write fails, so a failed flush can't be tried again.
Result<void> ReceivedFile::flush() {
  if (buffer_.empty()) return {};
  auto written = write_to_fd(fd_.get(), buffer_);
  buffer_.clear();
  return written;
}

void ReceivedFile::set_expected(uint64_t size) {
  job_.expected = size;
  jobs_->receives.with([&](std::vector<ReceiveJob>& list) {
    // job_ is a separate copy, so the listed entry has to be found by its id and changed as well.
    for (ReceiveJob& listed : list)
      if (listed.id == job_.id) listed.expected = size;
  });
  jobs_->notify();
}

Result<void> ReceivedFile::write(std::string_view bytes) {
  if (job_.cancel->load()) return fail(Error::canceled());
  // With 700,000 bytes held, 400,000 more would pass 1,048,576, so the held ones go out first.
  // That also keeps the order when a large chunk skips the buffer below.
  if (buffer_.size() + bytes.size() > buffer_size) {
    if (auto flushed = flush(); !flushed) return flushed;
  }
  if (bytes.size() >= buffer_size) {
    if (auto written = write_to_fd(fd_.get(), bytes); !written) return written;
  } else {
    buffer_.append(bytes);
  }
  // Counts bytes taken in, including those still in the buffer.
  job_.received->fetch_add(bytes.size());
  auto now = std::chrono::steady_clock::now();
  if (now - last_notice_ >= notice_every) {
    last_notice_ = now;
    jobs_->notify();
  }
  return {};
}

void ReceivedFile::abandon() {
  // Cleared first, so the destructor doesn't clean up a second time.
  open_ = false;
  fd_.reset();
  (void)ops_->remove_file(part_);
  jobs_->end_receive(job_.id);
}

Result<fs::path> ReceivedFile::finish(Result<void> read) {
  // A cancel wins over whatever the read reported, even success. Each later step runs only while
  // read still holds success.
  if (job_.cancel->load()) read = fail(Error::canceled());
  if (read) read = flush();
  // Synced before the move, so the final name doesn't appear ahead of the data on disk.
  if (read && ::fsync(fd_.get()) != 0) read = fail(system_error(errno));
  // release gives the descriptor up, so fd_ can't close the same number again, even if this close
  // fails.
  if (read && ::close(fd_.release()) != 0) read = fail(system_error(errno));
  if (read) {
    read = move_file(*ops_, part_, target_);
    if (!read && read.error().system_errno() == EEXIST) {
      // Under the list's lock no starting receive can take the new name before the move. This is
      // tried once; a second failure ends the receive.
      read = jobs_->receives.with([&](std::vector<ReceiveJob>&) {
        target_ = unique_received_path(target_.parent_path(), target_.filename().string());
        return move_file(*ops_, part_, target_);
      });
    }
  }
  if (!read) {
    abandon();
    return fail(std::move(read.error()));
  }
  open_ = false;
  jobs_->end_receive(job_.id);
  return target_;
}

}  // namespace wq
