#pragma once
// Turning a link into the facts of a VOD with yt-dlp ("-J"), leaving yt-dlp's
// full description on disk as the VOD's info file for the later download.
// When yt-dlp fails on a Kick VOD link, Kick's own API describes the VOD and
// yt-dlp describes its HLS playlist instead.
//
// Everything here blocks: callers run it on a worker thread or the blocking
// pool. The cancel flag is read at least every 100 ms while yt-dlp runs.

#include <atomic>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/process/tool_command.h"
#include "core/tools/tool_location.h"
#include "core/vods/vod_info.h"

namespace wq {

struct YtDlpJson {
  nlohmann::json document;
  std::string raw;  // yt-dlp's standard output, byte for byte
};

inline constexpr std::string_view kKickStreamElsewhere =
    "Kick answered with a stream somewhere other than Kick.";

// Runs the prepared yt-dlp command with "-J --no-playlist --no-warnings --"
// and the address. A non-zero exit fails with the downloader's sentence,
// output that isn't JSON with "parse yt-dlp output", a cancel with the
// canceled error (yt-dlp's tree killed first). `without_script_runtime`:
// the command has no script runtime (see explain_downloader_error).
Result<YtDlpJson> run_ytdlp_json(ToolCommand command, std::string_view address,
                                 const std::atomic<bool>& cancel, bool without_script_runtime = false);

// The VOD's facts; on success yt-dlp's description is written to `info_json`
// (an older file there is left alone on failure).
Result<VodInfo> resolve_link(const YtDlpTool& ytdlp, std::string_view link,
                             const std::filesystem::path& info_json, const std::atomic<bool>& cancel);

}  // namespace wq
