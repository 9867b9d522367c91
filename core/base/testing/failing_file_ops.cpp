/*
 * Stands between the code under test and the real file operations. Each override first asks
 * should_fail, which logs the call and applies the failure rules, then either returns the injected
 * error without calling the base class or passes the call on to it. One mutex guards the log and
 * the rules, and it is released before the real operation runs.
 */
#include "core/base/testing/failing_file_ops.h"

namespace wq::testing {

namespace fs = std::filesystem;

const char* file_op_name(FileOp op) {
  switch (op) {
    case FileOp::write_synced:
      return "write_synced";
    case FileOp::rename:
      return "rename";
    case FileOp::rename_no_replace:
      return "rename_no_replace";
    case FileOp::hard_link:
      return "hard_link";
    case FileOp::remove_file:
      return "remove_file";
    case FileOp::create_directories:
      return "create_directories";
  }
  // Reached only by a value that is none of the enumerators.
  return "?";
}

// The index counts from the last reset. Setting this rule leaves those of fail_from and fail_when
// in force, and a call fails when one of them matches.
void FailingFileOps::fail_call(std::size_t index) {
  std::lock_guard lock(mutex_);
  fail_only_ = index;
}

void FailingFileOps::fail_from(std::size_t index) {
  std::lock_guard lock(mutex_);
  fail_from_ = index;
}

void FailingFileOps::fail_when(std::function<bool(const FileOpCall&)> pick) {
  std::lock_guard lock(mutex_);
  pick_ = std::move(pick);
}

// Emptying the log also restarts the numbering at 0, because a call's index is the log's size when
// it arrives.
void FailingFileOps::reset() {
  std::lock_guard lock(mutex_);
  calls_.clear();
  failed_.clear();
  fail_only_.reset();
  fail_from_.reset();
  pick_ = nullptr;
}

std::size_t FailingFileOps::call_count() const {
  std::lock_guard lock(mutex_);
  return calls_.size();
}

// Gives a copy, so the caller can walk it while other threads add calls.
std::vector<FileOpCall> FailingFileOps::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<FileOpCall> FailingFileOps::failed_calls() const {
  std::lock_guard lock(mutex_);
  return failed_;
}

bool FailingFileOps::should_fail(FileOp op, const fs::path& first, const fs::path& second) {
  std::lock_guard lock(mutex_);
  FileOpCall call{op, first, second};
  // Taken before the call is added, so the first call is 0. Failed calls count too: after
  // fail_from(2), calls 0 and 1 pass and the rest fail.
  std::size_t index = calls_.size();
  calls_.push_back(call);
  // pick_ runs with the mutex held, so it must not call this object's methods, which would lock it
  // again. It isn't asked when a numbered rule already matches.
  bool fails =
      (fail_only_ && *fail_only_ == index) || (fail_from_ && index >= *fail_from_) || (pick_ && pick_(call));
  if (fails) failed_.push_back(call);
  return fails;
}

Result<void> FailingFileOps::write_synced(const fs::path& path, std::string_view bytes, bool owner_only) {
  if (should_fail(FileOp::write_synced, path)) return fail(kInjected);
  return FileOps::write_synced(path, bytes, owner_only);
}

Result<void> FailingFileOps::rename(const fs::path& from, const fs::path& to) {
  if (should_fail(FileOp::rename, from, to)) return fail(kInjected);
  return FileOps::rename(from, to);
}

Result<void> FailingFileOps::rename_no_replace(const fs::path& from, const fs::path& to) {
  if (should_fail(FileOp::rename_no_replace, from, to)) return fail(kInjected);
  return FileOps::rename_no_replace(from, to);
}

Result<void> FailingFileOps::hard_link(const fs::path& target, const fs::path& link) {
  if (should_fail(FileOp::hard_link, target, link)) return fail(kInjected);
  return FileOps::hard_link(target, link);
}

Result<void> FailingFileOps::remove_file(const fs::path& path) {
  if (should_fail(FileOp::remove_file, path)) return fail(kInjected);
  return FileOps::remove_file(path);
}

Result<void> FailingFileOps::create_directories(const fs::path& path) {
  if (should_fail(FileOp::create_directories, path)) return fail(kInjected);
  return FileOps::create_directories(path);
}

}  // namespace wq::testing
