#pragma once
// Kick's own web API as a second way to describe a Kick VOD when yt-dlp
// can't: recognizing VOD links, asking for a VOD's playback data, turning
// the answer into `VodInfo` with the address of its HLS playlist, and
// reading the variants of an HLS master playlist. The site, API and image
// hosts come from the endpoints record.

#include <atomic>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/net/http_agent.h"
#include "core/vods/vod_info.h"

namespace wq {

struct KickVodLink {
  std::string channel;  // the channel's slug (may be empty)
  std::string id;       // 36 characters
};

struct KickPlayback {
  std::uint16_t status = 0;
  nlohmann::json body;  // null when the body isn't JSON
};

struct KickVod {
  VodInfo info;
  std::string playback_url;  // the VOD's HLS playlist
};

struct HlsVariant {
  std::string name;
  std::string uri;
  std::uint32_t height = 0;  // 0 when the playlist gives none

  bool operator==(const HlsVariant&) const = default;
};

// "https://kick.com/{channel}/videos/{id}" with any scheme, an optional
// "www.", a query and a fragment; none for anything else.
std::optional<KickVodLink> parse_kick_vod_link(std::string_view link);
// Asks Kick's API for the VOD's playback data. Every status comes back; only
// a transport failure fails ("contact Kick"). Blocking.
Result<KickPlayback> kick_playback(std::string_view id, const std::atomic<bool>& cancel,
                                   HttpAgent& agent = shared_agent());
// The VOD's facts and playlist from Kick's API. Blocking.
Result<KickVod> kick_vod_info(std::string_view link, const std::atomic<bool>& cancel);
// The variants of a master playlist that have an https address, in order.
// With the playlist's own address as `base`, a variant's relative address
// is read against it first.
std::vector<HlsVariant> hls_variants(std::string_view playlist, std::string_view base = {});

}  // namespace wq
