#pragma once
// Keeping a VOD's full video: the "videos" job thread takes the page's
// requests one at a time, downloads the video at the asked height in a
// format the web view plays, records it as the VOD's video file and tells
// the page with `video-progress`. Lock order: `video_file_lock`, then the
// queue's lock, then the library's write connection.

#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/base/error.h"
#include "desktop/app_core/job_queue.h"

namespace wq {

struct App;
struct CoreState;
class EventSink;

struct VideoRequest {
  std::int64_t vod_id = 0;
  std::uint32_t height = 1080;
};

struct VideoState {
  JobSlot<VideoRequest> slot;
  // Held while a video file is recorded, and while a stop or deletion
  // decides about a VOD's files.
  std::mutex video_file_lock;
};

// Sends `video-progress` {id, progress, error, streamed}.
void emit_video_progress(EventSink& events, std::int64_t vod_id, std::optional<double> progress,
                         std::optional<std::string> error, bool streamed);

// Stops the VOD's video request: takes queued ones back (deleting partial
// media files when the VOD has no recorded video) and asks a running one to
// stop. True when a running request was asked.
bool stop_video_job(CoreState& core, VideoState& videos, std::int64_t vod_id);

// Starts the "videos" thread; it runs for the whole program.
Result<void> start_video_job(App& app);

}  // namespace wq
