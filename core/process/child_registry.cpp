/*
 * Keeps the list of running children and empties it in one step at exit. Registration, removal and
 * the exit step meet at one mutex, which guards the list and the stopping flag; signalling and
 * reaping happen after it is released. Entries share the child's state, so a child can be killed
 * even when its process object is gone.
 */
#include "core/process/child_registry.h"

#include <algorithm>

namespace wq {

ChildRegistration& ChildRegistration::operator=(ChildRegistration&& other) noexcept {
  if (this != &other) {
    // Drops the id held so far; otherwise its entry would stay in the list with no token left to
    // remove it.
    end();
    registry_ = std::exchange(other.registry_, nullptr);
    pid_ = other.pid_;
  }
  return *this;
}

void ChildRegistration::end() {
  // The exchange makes a second call, or one on a moved-from token, do nothing.
  if (auto* registry = std::exchange(registry_, nullptr)) registry->unregister_child(pid_);
}

ChildRegistration ChildRegistry::register_child(const ChildProcess& child) {
  bool was_stopping;
  {
    std::lock_guard lock(mutex_);
    was_stopping = stopping_;
    if (!was_stopping) entries_.push_back({child.pid(), child.state()});
  }
  if (was_stopping) child.state()->kill_group();
  return ChildRegistration(*this, child.pid());
}

void ChildRegistry::unregister_child(pid_t pid) {
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [pid](const Entry& entry) { return entry.pid == pid; });
}

void ChildRegistry::stop_all_children() {
  std::vector<Entry> taken;
  {
    // Flag and swap share one lock, so a concurrent registration either lands in `taken` or sees
    // the flag and kills its child itself.
    std::lock_guard lock(mutex_);
    stopping_ = true;
    taken.swap(entries_);
  }
  std::vector<std::shared_ptr<process_detail::ChildState>> children;
  for (auto& entry : taken) children.push_back(std::move(entry.state));
  kill_process_tree(children);
}

std::vector<pid_t> ChildRegistry::pids() const {
  std::lock_guard lock(mutex_);
  std::vector<pid_t> out;
  for (const auto& entry : entries_) out.push_back(entry.pid);
  return out;
}

bool ChildRegistry::stopping() const {
  std::lock_guard lock(mutex_);
  return stopping_;
}

ChildRegistry& child_registry() {
  static ChildRegistry* registry = new ChildRegistry();
  return *registry;
}

void stop_all_children() {
  child_registry().stop_all_children();
}

void kill_process_tree(const std::vector<std::shared_ptr<process_detail::ChildState>>& children) {
  // Signal every tree first so they die together, then reap.
  for (const auto& child : children) child->kill_group();
  for (const auto& child : children) child->kill_and_reap();
}

}  // namespace wq
