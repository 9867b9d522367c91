/*
 * Starts a VOD's annotations check on a detached thread, which shares ownership of the core state
 * and the work until it ends.
 */
#include "desktop/annotations/annotations_work.h"

#include <system_error>
#include <thread>

namespace wq {

std::function<void(const VodRecord& vod, bool recheck)> annotations_check_starter(
    std::weak_ptr<CoreState> core, std::shared_ptr<AnnotationsWork> work, EventSink& events) {
  return [weak_core = std::move(core), work = std::move(work), events = &events](const VodRecord& vod,
                                                                                 bool recheck) {
    auto core = weak_core.lock();
    // The mark is taken last, so a VOD that gets no check is never marked.
    if (!core || !can_have_annotations(vod.platform) || !work->checks.begin(vod.id)) return;
    try {
      std::thread([core, work, events, recheck, id = vod.id, platform = vod.platform,
                   platform_id = vod.platform_id] {
        check_vod_annotations(*core, *events, work->checks, id, platform, platform_id, recheck);
      }).detach();
    } catch (const std::system_error&) {
      // No thread runs, so nothing else would clear the mark.
      work->checks.end(vod.id);
    }
  };
}

}  // namespace wq
