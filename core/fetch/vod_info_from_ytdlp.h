#pragma once
// Turning yt-dlp's JSON description of one video ("-J") into `VodInfo`,
// with its fallbacks and its refusals of playlists and live streams.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/vods/vod_info.h"

namespace wq {

Result<VodInfo> vod_info_from_ytdlp(const nlohmann::json& document);

// The candidate address unchanged when it is an https address on the same
// site as the https page (the same host or below it, ignoring a leading
// "www." or "m."); none otherwise.
std::optional<std::string> same_site_url(std::string_view candidate, std::string_view page);

}  // namespace wq
