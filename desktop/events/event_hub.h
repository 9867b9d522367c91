#pragma once
// The one event sender of the program: every event emitted through it goes to
// every open page, or with `emit_to` to the pages of one web view (by the
// window label its page gave when it subscribed). Each open page holds a subscription (the command channel
// keeps one per event stream) and receives the events as server-sent-event
// frames, in the order they were emitted.
//
// Thread-safe: jobs emit from their own threads while pages subscribe and
// leave. A page that stops reading is cut off once its backlog passes a cap,
// so a stalled page never grows memory without bound; it reconnects.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/events.h"

namespace wq {

// One server-sent-event frame: "event: <name>\ndata: <json>\n\n".
std::string event_frame(std::string_view name, const nlohmann::ordered_json& payload);

class EventHub final : public EventSink {
 public:
  static constexpr std::size_t default_backlog_cap = 4096;

  // A page's place in the broadcast. Unsubscribes when the last owner drops it.
  class Subscription {
   public:
    // The next frame, waiting up to `wait`; nothing when the wait ran out
    // (send a keep-alive) or the subscription is closed (see `closed`).
    std::optional<std::string> next(std::chrono::milliseconds wait);
    bool closed() const;
    // Whether the hub cut this page off for falling `backlog_cap` events
    // behind: it has missed events, and its stream must end so that the page
    // reconnects and reads again what it shows.
    bool cut_off() const;

   private:
    friend class EventHub;
    void push(const std::shared_ptr<const std::string>& frame, std::size_t cap);
    void close();

    std::string view_;  // the web view's label its page gave; empty when none
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::shared_ptr<const std::string>> frames_;
    bool closed_ = false;
    bool cut_off_ = false;
  };

  explicit EventHub(std::size_t backlog_cap = default_backlog_cap) : backlog_cap_(backlog_cap) {}
  ~EventHub() override { close_all(); }

  // A page's subscription; `view` is the label of the web view it is shown
  // in, when it told one.
  std::shared_ptr<Subscription> subscribe(std::string view = {});
  void emit(std::string_view name, const nlohmann::ordered_json& payload) override;
  // Only to the pages of the web view labelled `view`.
  void emit_to(std::string_view view, std::string_view name, const nlohmann::ordered_json& payload);
  // Ends every subscription (at exit); later subscriptions start closed.
  void close_all();
  std::size_t subscriber_count() const;

 private:
  void push_to(const std::optional<std::string_view>& view, std::string_view name,
               const nlohmann::ordered_json& payload);

  mutable std::mutex mutex_;
  std::vector<std::weak_ptr<Subscription>> subscribers_;
  std::size_t backlog_cap_;
  bool closing_ = false;
};

}  // namespace wq
