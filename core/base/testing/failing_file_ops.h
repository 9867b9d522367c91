#pragma once
// A `FileOps` for tests that passes calls through to the real file system
// and fails the ones a test picks: one numbered call, every call from a
// number on (a crash at that point: nothing after it reaches the disk), or
// every call that a predicate picks. Every call is logged, so a test can first
// count the calls of a clean run and then fail each one in turn.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/base/file_ops.h"

namespace wq::testing {

enum class FileOp { write_synced, rename, rename_no_replace, hard_link, remove_file, create_directories };

const char* file_op_name(FileOp op);

struct FileOpCall {
  FileOp op;
  std::filesystem::path first;
  std::filesystem::path second;  // empty for one-path operations
};

class FailingFileOps : public FileOps {
 public:
  // Fails only the call with this index (0-based, over all operations).
  void fail_call(std::size_t index);
  // Fails the call with this index and every call after it.
  void fail_from(std::size_t index);
  // Fails every call for which `pick` is true (besides the numbered ones).
  void fail_when(std::function<bool(const FileOpCall&)> pick);
  // Stops failing anything and forgets the log.
  void reset();

  std::size_t call_count() const;
  std::vector<FileOpCall> calls() const;
  // The calls that were made to fail.
  std::vector<FileOpCall> failed_calls() const;

  Result<void> write_synced(const std::filesystem::path& path, std::string_view bytes, bool owner_only) override;
  Result<void> rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
  Result<void> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) override;
  Result<void> hard_link(const std::filesystem::path& target, const std::filesystem::path& link) override;
  Result<void> remove_file(const std::filesystem::path& path) override;
  Result<void> create_directories(const std::filesystem::path& path) override;

  // The message of an injected failure.
  static constexpr const char* kInjected = "Operation not permitted (injected)";

 private:
  // Logs the call; true when it must fail.
  bool should_fail(FileOp op, const std::filesystem::path& first, const std::filesystem::path& second = {});

  mutable std::mutex mutex_;
  std::vector<FileOpCall> calls_;
  std::vector<FileOpCall> failed_;
  std::optional<std::size_t> fail_only_;
  std::optional<std::size_t> fail_from_;
  std::function<bool(const FileOpCall&)> pick_;
};

}  // namespace wq::testing
