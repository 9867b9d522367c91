#pragma once
// Managed state by type: objects that live for the whole run (the application
// state, the kept choices, the library problem, the player screen) are put in
// place once at start and fetched by type by commands and jobs.
//
// The first registration of a type wins; later ones are refused, so a value
// that callers already hold is never replaced. Thread-safe: registration and
// lookup may happen from any thread.

#include <any>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <typeindex>
#include <unordered_map>

namespace wq {

class ManagedState {
 public:
  // Puts `value` in place for its type. Returns false (and drops nothing that
  // is already there) when the type was registered before.
  template <typename T>
  bool manage(std::shared_ptr<T> value) {
    std::unique_lock lock(mutex_);
    return values_.try_emplace(std::type_index(typeid(T)), std::move(value)).second;
  }

  template <typename T, typename... Args>
  bool emplace(Args&&... args) {
    return manage(std::make_shared<T>(std::forward<Args>(args)...));
  }

  // The registered value of type T, or null when none is registered yet.
  template <typename T>
  std::shared_ptr<T> get() const {
    std::shared_lock lock(mutex_);
    auto found = values_.find(std::type_index(typeid(T)));
    if (found == values_.end()) return nullptr;
    return std::any_cast<std::shared_ptr<T>>(found->second);
  }

 private:
  mutable std::shared_mutex mutex_;
  std::unordered_map<std::type_index, std::any> values_;
};

}  // namespace wq
