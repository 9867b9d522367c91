#pragma once
// The registry of started child processes. The long-running children
// (yt-dlp, FFmpeg, the transcription workers) are registered from start to
// end so that the exit step, `stop_all_children`, kills every process tree
// still running. A child registered after the exit step began is killed at
// once. The lock is held only for list updates: no process is started,
// signalled or waited for under it.

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "core/process/child_process.h"

namespace wq {

class ChildRegistry;

// A token for one registered child. Dropping it (on every path out of the
// caller) removes the child's id from the registry.
class ChildRegistration {
 public:
  ChildRegistration() = default;
  ChildRegistration(ChildRegistry& registry, pid_t pid) : registry_(&registry), pid_(pid) {}
  ChildRegistration(ChildRegistration&& other) noexcept
      : registry_(std::exchange(other.registry_, nullptr)), pid_(other.pid_) {}
  ChildRegistration& operator=(ChildRegistration&& other) noexcept;
  ChildRegistration(const ChildRegistration&) = delete;
  ChildRegistration& operator=(const ChildRegistration&) = delete;
  ~ChildRegistration() { end(); }

  pid_t pid() const { return pid_; }
  // Ends the registration early.
  void end();

 private:
  ChildRegistry* registry_ = nullptr;
  pid_t pid_ = 0;
};

class ChildRegistry {
 public:
  // Records the child unless the exit step has begun; then the child's tree
  // is killed at once and nothing is recorded. Either way a registration is
  // answered.
  ChildRegistration register_child(const ChildProcess& child);
  // Removes every entry of the id; an unknown id changes nothing.
  void unregister_child(pid_t pid);
  // The exit step: from now on nothing is recorded; every recorded child's
  // tree is killed and the child reaped.
  void stop_all_children();

  // The ids recorded now, in registration order (may repeat).
  std::vector<pid_t> pids() const;
  bool stopping() const;

 private:
  struct Entry {
    pid_t pid;
    std::shared_ptr<process_detail::ChildState> state;
  };
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
  bool stopping_ = false;
};

// The process-wide registry: created on first use, never destroyed.
ChildRegistry& child_registry();

// The exit step on the process-wide registry.
void stop_all_children();

// Kills the process trees of the given children (each one's process group),
// leaving children that were already reaped alone, then reaps them.
void kill_process_tree(const std::vector<std::shared_ptr<process_detail::ChildState>>& children);

}  // namespace wq
