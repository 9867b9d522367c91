#pragma once
// What the VOD library keeps while the program runs: the cancel flags of
// adds by link, the refreshes of details under way, the locks that keep
// one computation of a VOD's peaks at a time, and the storyboards read.

#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "core/vod_library/refresh_details.h"
#include "desktop/app_core/locked.h"
#include "desktop/vod_library/add_tickets.h"
#include "desktop/vod_library/storyboard_frames.h"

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

// Short-lived background work (a new VOD's picture). Finished work is
// forgotten as new work starts; dropping the state waits for what still runs.
class BackgroundWork {
 public:
  void start(std::function<void()> work);
  ~BackgroundWork();

 private:
  std::mutex mutex_;
  std::vector<std::future<void>> running_;
};

struct VodLibraryState {
  AddTickets add_tickets;
  PeaksLocks peaks;
  BackgroundWork background;
  // The VODs whose details are being asked of their site again.
  RefreshSet refreshing;
  // What `storyboard_frame` keeps between calls.
  StoryboardCaches storyboards;
};

}  // namespace wq
