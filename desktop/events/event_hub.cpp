/*
 * Broadcasts named JSON events to subscribed pages as server-sent-event text. An emit builds one
 * frame, gathers the live subscribers under the hub's lock, then queues the shared frame on each
 * of them; the subscription's own lock and condition variable pass it to the thread waiting in
 * `next`. The hub holds weak pointers, so a page leaves by dropping its subscription, and closing
 * the hub wakes the waiting readers.
 */
#include "desktop/events/event_hub.h"

#include <algorithm>

namespace wq {

std::string event_frame(std::string_view name, const nlohmann::ordered_json& payload) {
  std::string frame = "event: ";
  frame.append(name);
  frame += "\ndata: ";
  // Compact JSON has no line breaks, so the payload is one data line. Bad
  // UTF-8 in a payload string is replaced rather than dropping the event.
  frame += payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // The empty line ends the event; without it a reader would join the next frame to this one.
  frame += "\n\n";
  return frame;
}

std::optional<std::string> EventHub::Subscription::next(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  ready_.wait_for(lock, wait, [&] { return closed_ || !frames_.empty(); });
  // Tests the queue and not `closed_`, so frames queued before a close are still handed out.
  if (frames_.empty()) return std::nullopt;
  std::string frame = *frames_.front();
  frames_.pop_front();
  return frame;
}

bool EventHub::Subscription::closed() const {
  std::lock_guard lock(mutex_);
  return closed_ && frames_.empty();
}

bool EventHub::Subscription::cut_off() const {
  std::lock_guard lock(mutex_);
  return cut_off_;
}

void EventHub::Subscription::push(const std::shared_ptr<const std::string>& frame, std::size_t cap) {
  std::lock_guard lock(mutex_);
  // An emit that gathered its list before `close_all` can still arrive here; its frame is dropped.
  if (closed_) return;
  // With a cap of 3, the push that finds three unread frames discards them and its own frame too.
  if (frames_.size() >= cap) {
    // The page has stopped reading: cut it off instead of buffering forever.
    frames_.clear();
    closed_ = true;
    cut_off_ = true;
  } else {
    frames_.push_back(frame);
  }
  ready_.notify_all();
}

void EventHub::Subscription::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  ready_.notify_all();
}

std::shared_ptr<EventHub::Subscription> EventHub::subscribe(std::string view) {
  auto subscription = std::make_shared<Subscription>();
  subscription->view_ = std::move(view);
  std::lock_guard lock(mutex_);
  // Read under the lock that `close_all` sets it under, so a new subscription is either in the
  // list being closed or closed here.
  if (closing_) {
    subscription->close();
    return subscription;
  }
  // Pages that left are removed only on the next subscribe, which is why `subscriber_count` skips
  // expired entries.
  std::erase_if(subscribers_, [](const auto& weak) { return weak.expired(); });
  subscribers_.push_back(subscription);
  return subscription;
}

void EventHub::emit(std::string_view name, const nlohmann::ordered_json& payload) {
  push_to(std::nullopt, name, payload);
}

void EventHub::emit_to(std::string_view view, std::string_view name, const nlohmann::ordered_json& payload) {
  push_to(view, name, payload);
}

void EventHub::push_to(const std::optional<std::string_view>& view, std::string_view name,
                       const nlohmann::ordered_json& payload) {
  auto frame = std::make_shared<const std::string>(event_frame(name, payload));
  std::vector<std::shared_ptr<Subscription>> live;
  {
    std::lock_guard lock(mutex_);
    for (const auto& weak : subscribers_)
      if (auto subscription = weak.lock(); subscription && (!view || subscription->view_ == *view))
        live.push_back(std::move(subscription));
  }
  // Pushing happens outside the hub's lock: a slow page never blocks another
  // emitter from reaching the list.
  for (const auto& subscription : live) subscription->push(frame, backlog_cap_);
}

void EventHub::close_all() {
  std::vector<std::shared_ptr<Subscription>> live;
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
    for (const auto& weak : subscribers_)
      if (auto subscription = weak.lock()) live.push_back(std::move(subscription));
    subscribers_.clear();
  }
  for (const auto& subscription : live) subscription->close();
}

std::size_t EventHub::subscriber_count() const {
  std::lock_guard lock(mutex_);
  return std::count_if(subscribers_.begin(), subscribers_.end(),
                       [](const auto& weak) { return !weak.expired(); });
}

}  // namespace wq
