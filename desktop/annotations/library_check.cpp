/*
 * Finds which VODs of the library have annotations to offer. The host's filter sorts out most of
 * the work without a request per VOD; only rows it can't settle are looked up one by one, with a
 * pause between. The result separates VODs without an import from those whose import is outdated.
 */
#include "desktop/annotations/library_check.h"

#include <thread>

#include "core/annotations_import/filter_check.h"
#include "core/net/etag.h"
#include "core/store/paths.h"
#include "core/vods/vod_events.h"
#include "core/vods/vod_rows.h"
#include "desktop/annotations/annotations_checks.h"

namespace wq {

void wait_between_lookups() {
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
}

Result<LibraryAnnotationsCheck> check_library_annotations(CoreState& core, AnnotationsWork& work,
                                                          EventSink& events,
                                                          const std::function<void()>& pause) {
  const std::string base = file_host_base();
  LibraryAnnotationsCheck check;
  if (!asks_for_annotations(core)) return check;
  std::lock_guard one_at_a_time(work.filter_check_lock);
  // Asked again because the answer may have changed while another check held the lock.
  if (!asks_for_annotations(core)) return check;
  check.asked = true;

  auto filter = get_annotations_filter(base, annotations_filter_path(core.paths.root));
  if (!filter) return fail(std::move(filter.error()));
  if (!*filter) return check;
  auto rows = core.library.with([](LibraryDb& db) { return list_annotations_check_rows(db); });
  if (!rows) return fail(std::move(rows.error()));

  for (const AnnotationsCheckRow& row : *rows) {
    switch (decide_check(row, **filter)) {
      case CheckStep::skip:
      case CheckStep::current:
        continue;
      case CheckStep::found:
        check.found.push_back(row.id);
        continue;
      case CheckStep::newer:
        check.newer.push_back(row.id);
        continue;
      case CheckStep::look_up:
        break;
    }
    // The first lookup goes out at once; three lookups make two pauses.
    if (check.confirmed > 0) pause();
    if (!asks_for_annotations(core)) return check;
    // Read afresh, since the VOD may have been removed after the rows were listed.
    auto vod = core.library.with([&](LibraryDb& db) { return get_vod(db, row.id); });
    if (!vod) return fail(std::move(vod.error()));
    if (!*vod || !(*vod)->listed) continue;
    ++check.confirmed;
    auto answer = ask_host_for_vod_annotations(core, events, row.id, row.platform, row.platform_id);
    if (!answer) return fail(std::move(answer.error()));
    if (!answer->present) continue;
    // Imported "a" and answered "b" is newer; an answer without a version can't be compared and
    // lists nothing.
    if (!row.annotations_imported)
      check.found.push_back(row.id);
    else if (answer->version && !same_etag(*answer->version, *row.annotations_imported))
      check.newer.push_back(row.id);
  }
  return check;
}

nlohmann::ordered_json library_check_json(const LibraryAnnotationsCheck& check) {
  nlohmann::ordered_json json;
  json["asked"] = check.asked;
  json["confirmed"] = check.confirmed;
  json["found"] = check.found;
  json["newer"] = check.newer;
  return json;
}

}  // namespace wq
