#pragma once
// Receiving a file another program hands over as contents only (a virtual
// file): its name in the library's incoming folder, the part file its bytes
// go to while they arrive, listed on the job list with its progress and
// cancelable there, and the move to its final name when it is whole. What
// becomes of the whole file (a VOD) is the caller's.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/base/file_ops.h"
#include "core/base/unique_fd.h"
#include "desktop/app_core/core_state.h"

namespace wq {

// The name a file offered as `offered` is received under: the stem made a
// safe file name ("Clip" when nothing is left) and the extension in lower
// case; none unless the extension is a video or audio type.
std::optional<std::string> received_name(std::string_view offered);

// The first free path for `name` in `folder`: the name itself, then
// "stem (2).ext", "stem (3).ext", … A path is taken when it or its part file
// exists.
std::filesystem::path unique_received_path(const std::filesystem::path& folder, std::string_view name);

// The file with ".part" added to its name: clip.mp4 arrives as clip.mp4.part.
std::filesystem::path part_path(const std::filesystem::path& file);

// The sentence the page shows for a receive that failed with `error`.
std::string why_not_received(const Error& error);

// One file being received. Dropped without `finish`, it deletes its part
// file and leaves the job list.
class ReceivedFile {
 public:
  // Chooses the name, creates the part file (never an existing one) and
  // lists the receive on the job list.
  static Result<ReceivedFile> begin(JobBoard& jobs, const std::filesystem::path& incoming,
                                    std::string_view offered, std::optional<uint64_t> size,
                                    FileOps& ops = real_file_ops());

  ReceivedFile(ReceivedFile&& other) noexcept;
  ReceivedFile& operator=(ReceivedFile&&) = delete;
  ~ReceivedFile();

  // The size the sender told once the receive began, shown on the job list
  // as the progress's whole.
  void set_expected(uint64_t size);
  // Adds bytes; fails canceled once the user canceled the receive.
  Result<void> write(std::string_view bytes);
  // The read ended: on success the file is flushed and moved to its name
  // (the next free one when that was taken meanwhile) and its path given;
  // otherwise the part file is deleted. Either way the receive leaves the
  // job list.
  Result<std::filesystem::path> finish(Result<void> read);

  const std::string& name() const { return job_.name; }
  const std::filesystem::path& target() const { return target_; }
  bool canceled() const { return job_.cancel->load(); }
  // Set when the user cancels the receive on the job list.
  const std::atomic<bool>& cancel_flag() const { return *job_.cancel; }

 private:
  ReceivedFile(JobBoard& jobs, FileOps& ops, std::filesystem::path target, UniqueFd fd, ReceiveJob job);
  Result<void> flush();
  void abandon();

  JobBoard* jobs_;
  FileOps* ops_;
  std::filesystem::path target_;
  std::filesystem::path part_;
  UniqueFd fd_;
  ReceiveJob job_;
  std::string buffer_;
  std::chrono::steady_clock::time_point last_notice_;
  bool open_ = true;
};

}  // namespace wq
