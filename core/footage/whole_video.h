#pragma once
// Downloading a VOD's whole video for keeping: yt-dlp resolves the link
// afresh and downloads the best format the web view plays at the asked
// height, merged into MP4, into the media folder. A file that came in a
// format the web view doesn't play is deleted again.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/base/error.h"
#include "core/fetch/playable.h"
#include "core/fetch/ytdlp_download.h"
#include "core/media/ffmpeg_probe.h"
#include "core/tools/tool_location.h"

namespace wq {

// "h264 video, opus sound", leaving out what is absent.
std::string stream_names(const Streams& streams);

// Answers the downloaded file (media/<id>.<ext>). The description yt-dlp
// writes for it (work/video-<id>.info.json) is deleted afterwards.
Result<std::filesystem::path> download_whole_video(const YtDlpTool& ytdlp,
                                                   const std::filesystem::path& ffmpeg,
                                                   const std::filesystem::path& root, std::int64_t vod_id,
                                                   const std::string& link, const Playable& playable,
                                                   std::uint32_t height, const std::atomic<bool>& stop,
                                                   const DownloadFraction& on_progress);

}  // namespace wq
