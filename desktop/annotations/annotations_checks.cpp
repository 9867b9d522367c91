/*
 * Asks the file host about one VOD and keeps its answer in the library. A background check reads
 * the setting, sends the request, stores the answer and then sends an event when there is
 * something to offer. A caller that wants one check per VOD enters the id with begin first, since
 * check_vod_annotations only takes it out again.
 */
#include "desktop/annotations/annotations_checks.h"

#include "core/annotations_import/annotations_offer.h"
#include "core/net/host_failure.h"
#include "core/settings/settings.h"
#include "core/store/paths.h"
#include "core/vods/vod_events.h"
#include "core/vods/vod_rows.h"

namespace wq {

bool asks_for_annotations(const CoreState& core) {
  return read_settings(settings_path(core.paths.app_data_dir)).ask_for_annotations;
}

Result<FileHostAnswer> ask_host_for_vod_annotations(CoreState& core, EventSink& events, int64_t vod_id,
                                                    std::string_view platform, std::string_view platform_id) {
  const std::string base = file_host_base();
  auto answer = file_host_head(base, platform, platform_id);
  if (!answer) return fail(Error::transient(failure_at_host(answer.error(), base)));
  auto stored = core.library.with([&](LibraryDb& db) -> Result<void> {
    auto set = set_vod_annotations_state(db, vod_id, AnnotationsLookup{answer->present, answer->version});
    if (!set) return set;
    (void)notify_vod(db, events, vod_id);
    return {};
  });
  if (!stored) return fail(std::move(stored.error()));
  return answer;
}

bool ChecksInFlight::begin(int64_t vod_id) {
  std::lock_guard lock(mutex_);
  // insert tells whether the id was new, so a second begin before end gives false and changes
  // nothing.
  return running_.insert(vod_id).second;
}

void ChecksInFlight::end(int64_t vod_id) {
  std::lock_guard lock(mutex_);
  running_.erase(vod_id);
}

bool can_have_annotations(std::string_view platform) {
  // Case counts: "twitch" matches, "Twitch" doesn't.
  return platform == "youtube" || platform == "twitch" || platform == "kick";
}

void check_vod_annotations(CoreState& core, EventSink& events, ChecksInFlight& checks, int64_t vod_id,
                           const std::string& platform, const std::string& platform_id, bool recheck) {
  // The destructor frees the VOD on every return below; without it an early return would block
  // later checks of that VOD.
  struct EndCheck {
    ChecksInFlight& checks;
    int64_t vod_id;
    ~EndCheck() { checks.end(vod_id); }
  } end{checks, vod_id};
  if (!asks_for_annotations(core)) return;
  auto answer = ask_host_for_vod_annotations(core, events, vod_id, platform, platform_id);
  if (!answer || !answer->present) return;
  // After a refresh the version may already be imported, so a present file alone is no reason to
  // offer it.
  if (recheck) {
    auto offer = core.library.with([&](LibraryDb& db) { return read_annotations_offer(db, vod_id); });
    if (!offer || offer->up_to_date) return;
  }
  events.emit("annotations-found", vod_id);
}

}  // namespace wq
