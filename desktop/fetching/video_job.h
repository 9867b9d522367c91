#pragma once
// Keeping a VOD's full video: the "videos" job thread takes the page's
// requests one at a time, fetches the video at the asked height in a format
// the web view plays (through the footage download and a remux for sites
// other than Kick, Twitch and YouTube when the length is known, else or
// when that fails by a whole download), records it as the VOD's video file,
// tells the page with `video-progress` and queues the VOD's storyboard. Lock order: `video_file_lock`, then
// the queue's lock, then the library's write connection.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/base/error.h"
#include "core/base/job_queue.h"

namespace wq {

class ManagedState;
struct CoreState;
class EventSink;

struct VideoRequest {
  std::int64_t vod_id = 0;
  std::uint32_t height = 1080;
};

inline std::int64_t job_entry_id(const VideoRequest& request) {
  return request.vod_id;
}

struct VideoState {
  WorkQueue<VideoRequest> queue;
  // The thread starts once per run (swapped to true first).
  std::atomic<bool> started = false;
  // Held while a video file is recorded, and while a stop or deletion
  // decides about a VOD's files.
  std::mutex video_file_lock;
};

// Sends `video-progress` {id, progress, error, streamed}.
void emit_video_progress(EventSink& events, std::int64_t vod_id, std::optional<double> progress,
                         std::optional<std::string> error, bool streamed);

// Records the file as the VOD's video, unless the request was stopped (the
// canceled error); a VOD deleted meanwhile gets its media files deleted
// instead. Takes `video_file_lock`, then the write connection.
Result<void> store_video_file(CoreState& core, VideoState& videos, std::int64_t vod_id,
                              const std::filesystem::path& file, const std::atomic<bool>& stop);

// Stops the VOD's video request: takes queued ones back (deleting partial
// media files when the VOD has no recorded video) and asks a running one to
// stop. True when a running request was asked.
bool stop_video_job(CoreState& core, VideoState& videos, std::int64_t vod_id);

// Starts the "videos" thread; it runs for the whole program.
Result<void> start_video_job(ManagedState& state, EventSink& events);

}  // namespace wq
