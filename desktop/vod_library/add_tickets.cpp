/*
 * Keeps one shared cancel flag per ticket, so a cancel and its add meet in either order.
 * drop_unclaimed expects the mutex held.
 */
#include "desktop/vod_library/add_tickets.h"

namespace wq {

void AddTickets::drop_unclaimed(Clock::time_point now) {
  std::erase_if(entries_, [&](const auto& item) {
    // An entry in use stays, however old.
    return item.second.users == 0 && now - item.second.since >= kUnclaimedCancelLife;
  });
}

std::shared_ptr<std::atomic<bool>> AddTickets::take(uint64_t ticket, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  drop_unclaimed(now);
  Entry& entry = entries_[ticket];
  if (entry.users == 0 && !*entry.flag) entry.since = now;
  ++entry.users;
  return entry.flag;
}

void AddTickets::release(uint64_t ticket) {
  std::lock_guard lock(mutex_);
  const auto found = entries_.find(ticket);
  if (found == entries_.end()) return;
  // The add's own shared pointer keeps its flag alive after this.
  if (--found->second.users <= 0) entries_.erase(found);
}

void AddTickets::cancel(uint64_t ticket, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  drop_unclaimed(now);
  // An existing entry keeps its flag, so a running add sees the cancel.
  const auto [found, made] = entries_.try_emplace(ticket);
  if (made) found->second.since = now;
  *found->second.flag = true;
}

size_t AddTickets::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace wq
