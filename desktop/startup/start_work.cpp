#include "desktop/startup/start_work.h"

#include <set>

#include "core/store/paths.h"
#include "core/vods/vod_rows.h"
#include "core/transcription/orphan_media.h"
#include "desktop/drop_target/drag_temp_dirs.h"
#include "desktop/app_core/app.h"
#include "desktop/library/library_tidy.h"
#include "desktop/media_server/media_server.h"
#include "desktop/startup/plug_points.h"
#include "desktop/app_core/app_state.h"

namespace wq {

namespace fs = std::filesystem;

namespace {

// Steps that never fail the start: every error is ignored, and VODs that
// cannot be read only narrow what is tidied.
void tidy_library(App& app, const LibraryPaths& paths, LibraryDb& library) {
  remove_scratch(paths.root);
  auto vods = list_library_vods(library);
  std::optional<std::set<fs::path>> keep;
  if (vods) {
    std::set<fs::path> sources;
    for (const auto& vod : *vods)
      if (vod.source_path) sources.insert(*vod.source_path);
    keep = canonical_existing(sources);
  }
  clear_drag_temp_dirs(received_dir(paths.root), keep);
  clear_drag_temp_dirs(incoming_dir(paths.root), keep);
  if (!vods) return;
  std::set<int64_t> ids;
  for (const auto& vod : *vods) ids.insert(vod.id);
  delete_orphan_media(paths.root, ids);
  fill_missing_channel_identities(app, library);
  sweep_peaks(paths.root, ids);
}

}  // namespace

Result<void> reset_interrupted_stretches(const LibraryPaths& paths) {
  auto connection = open_library(paths);
  if (!connection) return fail(connection.error());
  return connection->conn.execute(
      "UPDATE stretches SET status = 'queued' WHERE status = 'downloading';"
      "UPDATE stretches SET status = 'ready' WHERE status = 'transcribing';");
}

Result<Receiver<int64_t>> start_work(App& app, const LibraryPaths& paths, LibraryDb library) {
  tidy_library(app, paths, library);

  auto reader = open_library_reader(paths);
  if (!reader) return fail(reader.error());
  auto search_reader = open_library_reader(paths);
  if (!search_reader) return fail(search_reader.error());
  if (auto reset = reset_interrupted_stretches(paths); !reset) return fail(reset.error());

  // The workers' wake channels; their threads join here once they exist.
  auto [download_wake, download_wakes] = make_channel<std::monostate>();
  auto [transcribe_wake, transcribe_wakes] = make_channel<std::monostate>();
  start_transcription_threads(app);

  auto media = MediaServer::start(&app);
  if (!media) return fail(media.error());
  app.media_server = std::move(*media);

  auto [chat_sender, chat_receiver] = make_channel<int64_t>();

  auto state =
      std::make_shared<AppState>(paths, std::move(library), std::move(*reader), std::move(*search_reader));
  state->worker.wake.value = WorkerWake{download_wake, transcribe_wake};
  state->media_base_url = app.media_server->base_url();
  state->media_token = app.media_server->media_token();
  state->footage_token = app.media_server->footage_token();
  state->chat_requests.value = chat_sender;
  app.state.manage(state);

  start_job_list(app);
  // Release the workers: from here on they may take work.
  state->worker.shared->with([](WorkerShared& shared) { shared.hold = false; });
  state->worker.wake.with([](WorkerWake& wake) {
    wake.download.send({});
    wake.transcribe.send({});
  });

  if (auto clip_work = start_clip_work(app); !clip_work) return fail(clip_work.error());
  if (auto erase = start_erase_work(app); !erase) return fail(erase.error());
  start_media_job_threads(app);
  return std::move(chat_receiver);
}

}  // namespace wq
