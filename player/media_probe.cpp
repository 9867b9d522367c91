#include "player/media_probe.h"

#include "core/transcription/ffmpeg_probe.h"

namespace wq {

Result<MediaInfo> probe_playable(const std::filesystem::path& ffmpeg, const std::filesystem::path& file,
                                 const std::atomic<bool>* cancel) {
  auto probe = probe_media(ffmpeg, file.string(), cancel);
  if (!probe) return fail(std::move(probe.error()));
  if (!probe->video && !probe->has_audio)
    return fail(home_relative(file.string()) + " has no picture and no sound.");
  MediaInfo info{.duration = probe->duration, .has_sound = probe->has_audio};
  if (probe->video) {
    info.picture = VideoInfo{.fps = usable_fps(probe->video->fps),
                             .width = probe->video->width,
                             .height = probe->video->height,
                             .full_range = probe->video->full_range,
                             .matrix = static_cast<std::uint8_t>(probe->video->colour)};
  }
  return info;
}

}  // namespace wq
