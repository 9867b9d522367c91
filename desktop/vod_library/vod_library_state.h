#pragma once
// What the VOD library keeps while the program runs: the cancel flags of
// adds by link, and the locks that keep one computation of a VOD's peaks at a
// time.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "desktop/app_core/locked.h"
#include "desktop/vod_library/add_tickets.h"

namespace wq {

// One lock per VOD whose peaks are being computed: two calls for one VOD
// compute once, while calls for other VODs never wait for it.
class PeaksLocks {
 public:
  std::shared_ptr<std::mutex> of(int64_t vod_id);

 private:
  std::mutex mutex_;
  std::map<int64_t, std::weak_ptr<std::mutex>> locks_;
};

struct VodLibraryState {
  AddTickets add_tickets;
  PeaksLocks peaks;
};

}  // namespace wq
