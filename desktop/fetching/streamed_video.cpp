/*
 * Downloads a VOD's whole length as one footage section, from 0 to its duration, and turns the
 * result into the VOD's stored MP4. keep_video_through_footage runs the steps in order: fetch,
 * find the file, probe its codecs, remux, store, retire the source. A step that fails before the
 * retiring ends the run with its error. StreamedProgress thins out the events of the two long
 * steps.
 */
#include "desktop/fetching/streamed_video.h"

#include "core/base/events.h"
#include "core/fetch/playable.h"
#include "core/footage/footage_download.h"
#include "core/footage/footage_remux.h"
#include "core/footage/whole_video.h"
#include "core/library_files/library_files.h"
#include "core/media/ffmpeg_probe.h"
#include "core/store/paths.h"
#include "desktop/app_core/core_state.h"
#include "desktop/fetching/footage_job.h"
#include "desktop/fetching/video_job.h"

namespace wq {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Starting the clock at construction means reports in the first 250 ms are dropped too.
StreamedProgress::StreamedProgress(EventSink& events, std::int64_t vod_id)
    : events_(events), vod_id_(vod_id), last_(std::chrono::steady_clock::now()) {}

void StreamedProgress::report(double fraction) {
  {
    // The lock covers the time check only, so the event is sent without it. A report that comes
    // too early is dropped, not kept for later.
    std::lock_guard lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < 250ms) return;
    last_ = now;
  }
  emit_video_progress(events_, vod_id_, fraction, std::nullopt, true);
}

void retire_footage_file(const fs::path& file) {
  std::error_code error;
  // remove() gives false without an error when the file was already gone, which counts as done.
  if (fs::remove(file, error) || !error) return;
  const auto type = fs::symlink_status(file, error).type();
  if (type == fs::file_type::directory || type == fs::file_type::symlink) return;
  (void)touch_file(file, std::chrono::system_clock::time_point{});
  (void)mark_file_used(file, std::chrono::system_clock::time_point{});
}

Result<void> keep_video_through_footage(EventSink& events, CoreState& core, VideoState& videos,
                                        FootageSlot& slot, const VideoRequest& request, double duration,
                                        const fs::path& ffmpeg, const std::atomic<bool>& stop) {
  const Playable playable = parse_playable(core.paths.app_data_dir / kPlayableFileName);
  StreamedProgress progress(events, request.vod_id);
  const FootageDownloadEnv env = footage_download_env(events, core, slot);
  auto fetched =
      fetch_footage(env, request.vod_id, 0, duration, player_format_selector(playable, request.height), stop,
                    [&](double fraction) { progress.report(0.95 * fraction); });
  if (!fetched) return fetched;

  auto found = core.library.with(
      [&](LibraryDb& library) { return find_footage(env.places, library, request.vod_id, 0, duration); });
  if (!found) return fail("Its video didn't download.");
  if (!found->key) return {};

  auto streams = probe_codecs(ffmpeg, found->location, &stop);
  if (!streams) return fail(streams.error());
  if (!is_playable(playable, *streams))
    return fail("its section came in a format that doesn't play here (" + stream_names(*streams) + ")");

  const fs::path target = media_file_with_ext(core.paths.root, request.vod_id, "mp4");
  // Half of the remux reports 0.95 + 0.05 * 0.5 = 0.975.
  auto remuxed = remux_to_mp4(ffmpeg, found->location, target, duration, stop,
                              [&](double share) { progress.report(0.95 + 0.05 * share); });
  if (!remuxed) return remuxed;
  // Stored before the source is retired: a failure up to here leaves the footage file in place.
  if (auto stored = store_video_file(core, videos, request.vod_id, target, stop); !stored) return stored;
  // An open player now plays the stored file; the page hears of it through
  // the `vod` event the job sends next.
  retire_footage_file(found->location);
  return {};
}

}  // namespace wq
