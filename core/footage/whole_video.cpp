/*
 * Chains the steps of a whole-video download: the link is resolved into an info JSON in the work
 * folder, yt-dlp is given that JSON and a format selector for the asked height, and the finished
 * file's streams are probed. Each step's failure ends the chain with that step's error.
 */
#include "core/footage/whole_video.h"

#include <system_error>

#include "core/fetch/resolve_link.h"
#include "core/store/paths.h"

namespace wq {

namespace fs = std::filesystem;

std::string stream_names(const Streams& streams) {
  std::string names;
  if (streams.video) names = *streams.video + " video";
  // The comma depends on a video name being there: sound alone gives "opus sound".
  if (streams.audio) names += (names.empty() ? "" : ", ") + *streams.audio + " sound";
  return names;
}

Result<fs::path> download_whole_video(const YtDlpTool& ytdlp, const fs::path& ffmpeg, const fs::path& root,
                                      std::int64_t vod_id, const std::string& link, const Playable& playable,
                                      std::uint32_t height, const std::atomic<bool>& stop,
                                      const DownloadFraction& on_progress) {
  const fs::path info = work_dir(root) / ("video-" + std::to_string(vod_id) + ".info.json");
  if (auto resolved = resolve_link(ytdlp, link, info, stop); !resolved) return fail(resolved.error());
  auto downloaded = ytdlp_download(
      ytdlp, link, info, media_path_for(root, vod_id),
      DownloadKind{DownloadKind::Video{player_format_selector(playable, height), ffmpeg}}, stop, on_progress);
  std::error_code error;
  // Done before the download's result is looked at, so the JSON goes after a failed download too.
  // The error code keeps a failed removal from throwing.
  fs::remove(info, error);
  if (!downloaded) return fail(downloaded.error());
  auto streams = probe_codecs(ffmpeg, downloaded->string(), &stop);
  if (!streams) return fail(streams.error());
  if (!is_playable(playable, *streams)) {
    fs::remove(*downloaded, error);
    return fail("This video came in a format that doesn't play here (" + stream_names(*streams) + ").");
  }
  return *downloaded;
}

}  // namespace wq
