#pragma once
// A few values read from something that changes by versions (a VOD's chat,
// say), kept by a key and the version they were read at, so that what is
// kept is exact: a value is found only at its own version, and keeping one
// of another version of its key puts it in that one's place. The longest
// unused go once the count or the bytes pass their bounds; a value larger
// than all the bytes is not kept. Safe to use from several threads.

#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <utility>

namespace wq {

template <typename Key, typename Value>
class VersionedCache {
 public:
  VersionedCache(size_t most_values, size_t most_bytes)
      : most_values_(most_values), most_bytes_(most_bytes) {}

  std::optional<Value> find(const Key& key, int64_t version) {
    std::lock_guard lock(mutex_);
    for (auto at = kept_.begin(); at != kept_.end(); ++at) {
      if (at->version != version || !(at->key == key)) continue;
      kept_.splice(kept_.begin(), kept_, at);
      return kept_.front().value;
    }
    return std::nullopt;
  }

  // `bytes` is what the value holds, counted against the bytes' bound.
  void keep(Key key, int64_t version, Value value, size_t bytes) {
    if (bytes > most_bytes_) return;
    std::lock_guard lock(mutex_);
    for (auto at = kept_.begin(); at != kept_.end();) {
      if (at->key == key) {
        bytes_ -= at->bytes;
        at = kept_.erase(at);
      } else {
        ++at;
      }
    }
    bytes_ += bytes;
    kept_.push_front({std::move(key), version, std::move(value), bytes});
    while (kept_.size() > most_values_ || bytes_ > most_bytes_) {
      bytes_ -= kept_.back().bytes;
      kept_.pop_back();
    }
  }

 private:
  struct Kept {
    Key key;
    int64_t version;
    Value value;
    size_t bytes;
  };
  const size_t most_values_;
  const size_t most_bytes_;
  std::mutex mutex_;
  std::list<Kept> kept_;  // the most recently used first
  size_t bytes_ = 0;
};

}  // namespace wq
