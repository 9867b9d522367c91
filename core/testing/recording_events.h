#pragma once
// An event sink for tests that keeps every event it is given, in order.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "core/base/events.h"

namespace wq::testing {

class RecordingEvents final : public EventSink {
 public:
  struct Event {
    std::string name;
    nlohmann::json payload;
  };

  void emit(std::string_view name, const nlohmann::ordered_json& ordered) override {
    const nlohmann::json payload = ordered;
    std::function<void(std::string_view, const nlohmann::json&)> hook;
    {
      std::lock_guard lock(mutex_);
      events_.push_back({std::string(name), payload});
      hook = on_emit;
    }
    if (hook) hook(name, payload);
    arrived_.notify_all();
  }

  // Waits until `done` holds for the events kept so far (checked at once and
  // after each new event), at most `limit`; answers whether it held. The
  // limit only keeps a broken test from hanging.
  bool wait_until(const std::function<bool(const std::vector<Event>&)>& done,
                  std::chrono::milliseconds limit = std::chrono::minutes(8)) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, limit, [&] { return done(events_); });
  }

  std::vector<Event> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

  // Called after each event is kept (set before events arrive).
  std::function<void(std::string_view, const nlohmann::json&)> on_emit;

 private:
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Event> events_;
};

}  // namespace wq::testing
