#pragma once
// Events to the front end: a kebab-case name and a JSON payload (a record or a
// bare integer id), sent to every open page. Payloads keep their keys in the
// order they were written, so records go out in their documented order. The engine emits through this
// interface and knows nothing of how events travel; the desktop layer
// provides the implementation. Implementations must be thread-safe: jobs emit
// from their own threads.

#include <nlohmann/json.hpp>
#include <string_view>

namespace wq {

class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(std::string_view name, const nlohmann::ordered_json& payload) = 0;
};

// Drops every event; for code run without a front end.
class NoEvents final : public EventSink {
 public:
  void emit(std::string_view, const nlohmann::ordered_json&) override {}
};

}  // namespace wq
