/*
 * Fetches the videos the page asked to keep, on one detached thread that lives as long as the
 * program. Each request goes from the queue through `keep_video`, which picks the streamed or the
 * whole download, and ends with one `video-progress` event whose progress is null. Recording a
 * file and stopping a request both happen under `video_file_lock`, so a stop lands either before
 * the file is recorded or after it, not in between. The state has to be managed before
 * `start_video_job` is called.
 */
#include "desktop/fetching/video_job.h"

#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "core/base/events.h"
#include "core/footage/footage_download.h"
#include "core/footage/whole_video.h"
#include "core/library_files/media_files.h"
#include "core/store/paths.h"
#include "core/tools/tool_location.h"
#include "core/vods/vod_events.h"
#include "core/vods/vod_files.h"
#include "core/vods/vod_rows.h"
#include "desktop/app_core/cache_gate.h"
#include "desktop/app_core/core_state.h"
#include "desktop/fetching/streamed_video.h"
#include "desktop/shell/managed_state.h"

namespace wq {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Fetches what the request needs; success also when nothing was needed.
Result<void> keep_video(EventSink& events, CoreState& core, VideoState& videos, FootageSlot& slot,
                        const VideoRequest& request, const std::atomic<bool>& stop) {
  // The row is copied out so that both locks are free again before the download, which can take
  // long. Whatever happens to the VOD meanwhile is caught by the second lookup in
  // `store_video_file`.
  std::optional<VodRecord> vod;
  {
    std::lock_guard files(videos.video_file_lock);
    std::lock_guard library(core.library.mutex);
    auto loaded = get_vod(core.library.value, request.vod_id);
    if (!loaded) return fail(loaded.error());
    vod = std::move(*loaded);
  }
  // Gone, already kept, or a file of this computer (which never reaches
  // the downloader, whatever asked for it).
  if (!vod || vod->media || vod->source_path || vod->platform == "local") return {};

  const fs::path& root = core.paths.root;
  auto ytdlp = locate_ytdlp(bin_dir(root));
  if (!ytdlp) return fail("The video downloader isn't installed yet.");
  auto ffmpeg = locate_ffmpeg(bin_dir(root));
  if (!ffmpeg) return fail("ffmpeg isn't installed. Wrenquill needs it to read and cut audio and video.");
  for (const fs::path& folder : {work_dir(root), media_dir(root)}) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
      return fail(system_error(error.value()).context("make the folder " + home_relative(folder.string())));
  }

  // Sites other than the known ones stream through footage first, which
  // plays while it arrives; whatever goes wrong there, the whole download
  // follows.
  if (is_other_site(vod->platform) && vod->duration.value_or(0) > 0) {
    // A cancel returns here like a success does. Falling through would start a whole download for
    // a request that was just withdrawn.
    auto streamed =
        keep_video_through_footage(events, core, videos, slot, request, *vod->duration, *ffmpeg, stop);
    if (streamed || streamed.error().is_canceled()) return streamed;
    std::fprintf(stderr, "VOD %lld: its video didn't come as a section, so it downloads whole: %s\n",
                 static_cast<long long>(request.vod_id), streamed.error().text().c_str());
    // The whole download starts from nothing, so the page's progress goes back to 0 and is no
    // longer marked as streamed.
    emit_video_progress(events, request.vod_id, 0.0, std::nullopt, false);
  }

  // At most one report per 250 ms.
  auto last = std::chrono::steady_clock::now();
  // Counting starts at the download's start: with calls at 100, 260, 400 and 520 ms, those at 260
  // and 520 are sent. The last fraction may be dropped, which does no harm because the end is told
  // by a separate event.
  auto report = [&](double fraction) {
    auto now = std::chrono::steady_clock::now();
    if (now - last < 250ms) return;
    last = now;
    emit_video_progress(events, request.vod_id, fraction, std::nullopt, false);
  };
  const Playable playable = parse_playable(core.paths.app_data_dir / kPlayableFileName);
  auto file = download_whole_video(*ytdlp, *ffmpeg, root, request.vod_id, vod->url, playable, request.height,
                                   stop, report);
  if (!file) return fail(file.error());
  return store_video_file(core, videos, request.vod_id, *file, stop);
}

// Ends a request that succeeded or was canceled. The page gets the VOD's current row before it
// hears that the request is over.
void finish(EventSink& events, CoreState& core, std::int64_t vod_id) {
  core.library.with([&](LibraryDb& library) { (void)notify_vod(library, events, vod_id); });
  emit_video_progress(events, vod_id, std::nullopt, std::nullopt, false);
  core.jobs.storyboards.queue_job_unless_running(vod_id);
}

void run_video_job(EventSink& events, std::shared_ptr<CoreState> core, std::shared_ptr<VideoState> videos,
                   std::shared_ptr<FootageSlot> slot) {
  pthread_setname_np(pthread_self(), "videos");
  for (;;) {
    // The cache gate is entered only once there is a request, so an idle thread doesn't hold up
    // the clearing of the cache.
    auto [request, stop] = videos->queue.take_next_job();
    // The video is written into the work folder by the bin folder's tools,
    // which the cache clearing deletes: it waits for this run to end.
    const CacheGate::Pass pass = core->cache_gate.enter();

    auto kept = keep_video(events, *core, *videos, *slot, request, *stop);
    if (kept) {
      finish(events, *core, request.vod_id);
    } else if (kept.error().is_canceled()) {
      // A canceled download can leave partial files behind. They are deleted only while the VOD
      // has no recorded video, since a recorded one lies among the same media files.
      auto video =
          core->library.with([&](LibraryDb& library) { return vod_video_file(library, request.vod_id); });
      if (!video || !*video) delete_vod_media(core->paths.root, request.vod_id);
      finish(events, *core, request.vod_id);
    } else {
      std::fprintf(stderr, "VOD %lld: its video: %s\n", static_cast<long long>(request.vod_id),
                   kept.error().text().c_str());
      // A failure also ends with null progress, but with the reason in `error`. It skips `finish`:
      // the row didn't change and there is no new video to make a storyboard from.
      emit_video_progress(events, request.vod_id, std::nullopt, kept.error().text(), false);
    }

    // Reached on success, cancel and failure alike, after the last event, so the request counts as
    // running until its outcome has been told.
    videos->queue.finish_job();
  }
}

}  // namespace

Result<void> store_video_file(CoreState& core, VideoState& videos, std::int64_t vod_id, const fs::path& file,
                              const std::atomic<bool>& stop) {
  std::optional<double> duration;
  {
    std::lock_guard files(videos.video_file_lock);
    std::lock_guard library(core.library.mutex);
    // Checked under the lock that `stop_video_job` holds while it asks for the stop. A stop that
    // came first keeps the file from being recorded, even if the download had already completed.
    if (stop.load()) return fail(Error::canceled());
    auto vod = get_vod(core.library.value, vod_id);
    if (!vod) return fail(vod.error());
    // The VOD was deleted during the download. That is no error to show, so the new files are
    // removed and the call succeeds.
    if (!*vod) {
      delete_vod_media(core.paths.root, vod_id);
      return {};
    }
    if (auto stored = set_vod_video_file(core.library.value, vod_id, file.string()); !stored) return stored;
    // Copied out so that the player's hand-over runs after both locks are released. A VOD of
    // unknown length isn't handed over.
    duration = (*vod)->duration;
  }
  // A player showing the VOD from its footage plays the file from here on.
  if (duration)
    core.switch_player_to_file.with([&](auto& hand_over) {
      if (hand_over) hand_over(vod_id, file, *duration);
    });
  return {};
}

// The page tells three states apart: a number is a request under way, null progress with a null
// error is one that ended, and null progress with a text is one that failed.
void emit_video_progress(EventSink& events, std::int64_t vod_id, std::optional<double> progress,
                         std::optional<std::string> error, bool streamed) {
  nlohmann::ordered_json payload;
  payload["id"] = vod_id;
  payload["progress"] = progress ? nlohmann::ordered_json(*progress) : nlohmann::ordered_json(nullptr);
  payload["error"] = error ? nlohmann::ordered_json(*error) : nlohmann::ordered_json(nullptr);
  payload["streamed"] = streamed;
  events.emit("video-progress", payload);
}

// Emits nothing itself. When only a waiting request was withdrawn the answer is false and no
// thread will report its end, so that is left to the caller.
bool stop_video_job(CoreState& core, VideoState& videos, std::int64_t vod_id) {
  std::lock_guard files(videos.video_file_lock);
  if (!videos.queue.remove_waiting(vod_id).empty()) {
    auto video = core.library.with([&](LibraryDb& library) { return vod_video_file(library, vod_id); });
    if (!video || !*video) delete_vod_media(core.paths.root, vod_id);
  }
  return videos.queue.stop_running(vod_id);
}

Result<void> start_video_job(ManagedState& state, EventSink& events) {
  auto core = state.get<CoreState>();
  auto videos = state.get<VideoState>();
  auto slot = state.get<FootageSlot>();
  // Comes before `started` is swapped, so a call made too early doesn't use up the one start.
  if (!core || !videos || !slot) return fail("the video job needs the library");
  // The job list hears of every change of the queue, from the commands and
  // from the thread.
  videos->queue.on_change.set_once([core] { core->jobs.notify(); });
  if (videos->started.exchange(true)) return {};
  try {
    // The thread shares ownership of its state but holds `events` by reference, so the sink has to
    // outlive the thread.
    std::thread([&events, core, videos, slot] { run_video_job(events, core, videos, slot); }).detach();
  } catch (const std::system_error& error) {
    return fail(Error(error.what()).context("start the videos thread"));
  }
  return {};
}

}  // namespace wq
