#include "desktop/annotations/annotations_import_steps.h"

#include "core/annotations_import/annotations_download.h"
#include "core/annotations_import/file_host.h"
#include "core/chat_download/chat_job_control.h"
#include "core/history/change_history.h"
#include "core/vods/vod_events.h"
#include "core/vods/vod_rows.h"
#include "desktop/annotations/annotations_checks.h"

namespace wq {

Result<ImportedVod> finish_annotations_import(CoreState& core, EventSink& events,
                                              const ImportRequest& request) {
  // A download of the VOD's chat under way ends, what it received stored,
  // before the file's chat replaces it; one the job starts meanwhile finds
  // the chat done and writes nothing.
  std::optional<int64_t> stopped;
  if (request.chat)
    if (auto known = core.library.with([&](LibraryDb& db) { return vod_of_file(db, request.file); });
        known && *known) {
      stopped = **known;
      core.chat_job.stop_and_wait(*stopped);
    }
  auto imported = core.library.with([&](LibraryDb& db) { return store_annotations(db, request); });
  if (!imported) {
    // The import changed nothing, so the download it stopped goes on (the
    // job passes over a VOD whose chat needs nothing).
    if (stopped) wake_chat_job(core.chat_job, *stopped);
    return imported;
  }
  const int64_t vod_id = imported->vod.id;
  // Its undo steps would bring back a transcript and marks that are gone.
  forget_history(core.history, Doc{Doc::Kind::vod, vod_id});
  if (!request.chat && imported->created && imported->vod.chat == ChatState::pending)
    wake_chat_job(core.chat_job, vod_id);
  if (auto sent = core.library.with([&](LibraryDb& db) { return notify_vod(db, events, vod_id); }); !sent)
    return fail(std::move(sent.error()));
  events.emit("annotations-imported", vod_id);
  return imported;
}

Result<ImportedVod> fetch_vod_annotations(CoreState& core, EventSink& events, int64_t vod_id) {
  auto vod = core.library.with([&](LibraryDb& db) { return get_vod(db, vod_id); });
  if (!vod) return fail(std::move(vod.error()));
  if (!*vod || !(*vod)->listed) return fail("That VOD is gone.");
  // Only a site's own id is ever sent: a local file's VOD would name its
  // folders and file to the host.
  if (!can_have_annotations((*vod)->platform))
    return fail("Only YouTube, Twitch and Kick VODs have annotations to fetch.");
  auto downloaded = download_annotations_file(file_host_base(), (*vod)->platform, (*vod)->platform_id);
  if (!downloaded) return fail(std::move(downloaded.error()));

  auto imported =
      finish_annotations_import(core, events, ImportRequest{vod_id, std::move(downloaded->file), {}});
  if (!imported) return imported;
  auto recorded = core.library.with([&](LibraryDb& db) -> Result<void> {
    if (auto set = set_vod_annotations_imported(db, vod_id, downloaded->version); !set) return set;
    return notify_vod(db, events, vod_id);
  });
  if (!recorded) return fail(std::move(recorded.error()));
  return imported;
}

}  // namespace wq
