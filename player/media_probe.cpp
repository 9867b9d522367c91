#include "player/media_probe.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/media/ffmpeg_probe.h"

namespace wq {

Result<MediaInfo> probe_playable(const std::filesystem::path& ffmpeg, const std::filesystem::path& file,
                                 const std::atomic<bool>* cancel) {
  auto probe = probe_media(ffmpeg, file.string(), cancel);
  if (!probe) return fail(std::move(probe.error()));
  if (!probe->video && !probe->has_audio)
    return fail(home_relative(file.string()) + " has no picture and no sound.");
  MediaInfo info{.duration = probe->duration, .has_sound = probe->has_audio};
  if (probe->video) {
    const VideoProbe& video = *probe->video;
    // Anamorphic pixels are widened (never made shorter), as players show them.
    auto width = video.width;
    if (video.sar_width != video.sar_height && video.sar_width > 0 && video.sar_height > 0) {
      const double shown = std::round(static_cast<double>(video.width) * video.sar_width / video.sar_height);
      width = static_cast<std::uint32_t>(std::clamp(shown, 1.0, 65536.0));
    }
    auto height = video.height;
    if (video.turns % 2 == 1) std::swap(width, height);
    // A picture that doesn't name its colours is BT.709 from 720 lines (or
    // 1280 columns) on, as players and the page's own video element take
    // it, and BT.601 below.
    std::uint8_t matrix = static_cast<std::uint8_t>(video.colour);
    if (video.colour == ColourMatrix::unknown)
      matrix = video.height >= 720 || video.width >= 1280 ? MATRIX_BT709 : MATRIX_BT601;
    info.picture = VideoInfo{.fps = usable_fps(video.fps),
                             .width = width,
                             .height = height,
                             .full_range = video.full_range,
                             .matrix = matrix,
                             .turns = static_cast<std::uint8_t>(video.turns % 4)};
  }
  return info;
}

}  // namespace wq
