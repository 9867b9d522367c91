#pragma once
// Downloading a VOD's sound, its whole video or a time section of it with
// yt-dlp, from the info file that link resolution left, with progress read
// from yt-dlp's progress lines (or, for a section, from the growing part
// files against an estimate from the bitrate). When the site refuses the
// download (HTTP 403) the info file is refreshed once and the download
// tried a second time.
//
// Runs on the caller's thread and blocks until yt-dlp has ended or the
// caller cancels (a cancel takes effect within about 100 ms and kills
// yt-dlp's process tree). Part files and finished files stay where they are
// in every outcome; callers tidy them.

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/base/error.h"
#include "core/process/tool_command.h"
#include "core/tools/tool_location.h"

namespace wq {

struct DownloadKind {
  // The sound of a whole VOD.
  struct Audio {};
  // The whole video, merged into MP4.
  struct Video {
    std::string format;  // yt-dlp format selector
    std::filesystem::path ffmpeg;
  };
  // A time range of a VOD, seconds from its start (`end` > `start`).
  struct Section {
    double start = 0;
    double end = 0;
    std::string format;
    std::filesystem::path ffmpeg;
    bool matroska = false;  // FFmpeg writes Matroska
    bool no_video = false;  // FFmpeg drops the video stream
    // The certificates FFmpeg trusts for the section's TLS connections; empty:
    // the system's (tests give their own authority).
    std::filesystem::path ca_file = {};
  };
  std::variant<Audio, Video, Section> value;
};

// Called on the caller's thread with a fraction from 0 to 1; not throttled.
using DownloadFraction = std::function<void(double)>;

inline constexpr std::string_view kProgressMarker = "[wrenquill]";
inline constexpr std::string_view kRateMarker = "[wrenquill-rate]";
inline constexpr std::string_view kFileMarker = "[wrenquill-file]";

// The command line of one attempt. `out_base` is the output folder joined
// with the file stem, without extension; it is made absolute and its "%"
// signs are escaped for yt-dlp's output template.
ToolCommand ytdlp_download_command(const YtDlpTool& ytdlp, const std::filesystem::path& info_json,
                                   const std::filesystem::path& out_base, const DownloadKind& kind);

// The fraction a progress line gives (the text after the marker: downloaded
// bytes, total bytes, estimated total, fragment index, fragment count, "NA"
// for unknown), or none.
std::optional<double> parse_progress_line(std::string_view fields);

// Downloads and answers the downloaded file's path. Fails with "start
// yt-dlp" over the system's error, the canceled error, the downloader's
// sentence for a non-zero exit, "yt-dlp finished without producing a file"
// (or "... with an empty file", which is deleted),
// or the failure of refreshing the info file after a refusal.
Result<std::filesystem::path> ytdlp_download(const YtDlpTool& ytdlp, std::string_view link,
                                             const std::filesystem::path& info_json,
                                             const std::filesystem::path& out_base, const DownloadKind& kind,
                                             const std::atomic<bool>& cancel,
                                             const DownloadFraction& on_progress);

}  // namespace wq
