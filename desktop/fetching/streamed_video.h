#pragma once
// The video job's footage path: a VOD of a site other than the four known
// ones, whose length is known, is fetched whole through the footage download
// (its growing Matroska file plays while it arrives), then rewrapped as the
// VOD's MP4 video, recorded, and the footage file it came from retired.
// Progress: the download fills 0 to 0.95 of `video-progress`, the remux the
// rest, all with `streamed` true.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>

#include "core/base/error.h"

namespace wq {

struct CoreState;
struct VideoState;
struct VideoRequest;
class FootageSlot;
class EventSink;

// Sends `video-progress` {id, fraction, null, streamed true} at most once per
// 250 ms; called from the footage machinery's threads too.
class StreamedProgress {
 public:
  StreamedProgress(EventSink& events, std::int64_t vod_id);
  void report(double fraction);

 private:
  EventSink& events_;
  std::int64_t vod_id_;
  std::mutex mutex_;
  std::chrono::steady_clock::time_point last_;
};

// Deletes the footage file a video was made from; when it can't be deleted
// its time goes back to 1970, so the footage sweep takes it next.
void retire_footage_file(const std::filesystem::path& file);

// Success also when the footage found is no footage file (the VOD's own file
// or a bar clip's): nothing is stored then. Fails with the canceled error
// once `stop` is set.
Result<void> keep_video_through_footage(EventSink& events, CoreState& core, VideoState& videos,
                                        FootageSlot& slot, const VideoRequest& request, double duration,
                                        const std::filesystem::path& ffmpeg, const std::atomic<bool>& stop);

}  // namespace wq
