#pragma once
// What the annotations subsystem keeps while the program runs: the VODs
// whose check runs now, and the lock that lets one library check run at a
// time (taken before the library's write lock, never under it).

#include <functional>
#include <memory>
#include <mutex>

#include "core/base/events.h"
#include "core/vods/vod_record.h"
#include "desktop/annotations/annotations_checks.h"
#include "desktop/app_core/core_state.h"

namespace wq {

struct AnnotationsWork {
  ChecksInFlight checks;
  std::mutex filter_check_lock;
};

// The hook the VOD library calls after an add (`recheck` false) or after a
// VOD's details were asked again (true): for a VOD of a site with
// annotations whose check doesn't run yet, starts one on a short-lived
// thread of its own. It holds the core state weakly, since the state holds
// the hook; `events` must outlive every check.
std::function<void(const VodRecord& vod, bool recheck)> annotations_check_starter(
    std::weak_ptr<CoreState> core, std::shared_ptr<AnnotationsWork> work, EventSink& events);

}  // namespace wq
