#pragma once
// Playable addresses for the page's site players: a Twitch clip as one video
// file (its rendition of at most 720 lines with Twitch's playback token), and
// a Kick VOD's HLS variants read from its master playlist. Every address
// handed out lies on a host the page's media policy allows, so the page can
// play what it is given.
//
// Blocking; safe on any thread. Nothing here writes anything.

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/fetch/kick.h"
#include "core/net/http_agent.h"

namespace wq {

inline constexpr std::string_view kClipNotPlayable = "Twitch didn't return a playable video for this clip.";
inline constexpr std::string_view kKickNoPlayback = "Kick didn't offer a way to play this VOD.";
// The largest Kick master playlist read, in bytes.
inline constexpr std::uint64_t kKickPlaylistLimit = 1'048'576;

// Whether an https address lies on a host that one of the sources names, as
// a content security policy writes them: "https://host" or
// "https://*.domain" (any host under the domain, not the domain itself),
// each with an optional ":port" or ":*".
bool host_sources_allow(std::span<const std::string_view> sources, std::string_view url);

// The frame height of a clip rendition: its `quality` text as an unsigned
// 32-bit decimal number (an optional "+"); none otherwise.
std::optional<std::uint32_t> rendition_height(const nlohmann::json& rendition);
// The rendition to play among `videoQualities`: the tallest of those no
// taller than 720 lines (one without a height counts as 0; of equals the
// last), else the first; none for an empty list.
std::optional<std::size_t> chosen_rendition(const nlohmann::json& qualities);

// The clip's playable address with Twitch's token: "not a Twitch clip" for
// a slug of only v letters and digits (no request), the clip query's
// failures, "Twitch didn't let this clip play." without a token, and
// `kClipNotPlayable` when the chosen rendition has no https address on a
// host `media_hosts` allows.
Result<std::string> twitch_clip_video(std::string_view slug, std::span<const std::string_view> media_hosts,
                                      HttpAgent& agent = shared_agent());

// The VOD's variants, in playlist order, with their addresses read against
// the playlist's and kept only when https on a host `media_hosts` allows:
// `kick_vod_info`'s failures, the playlist GET's (through `playlist_agent`,
// at most `kKickPlaylistLimit` bytes), `kKickNoPlayback` when none is left.
Result<std::vector<HlsVariant>> kick_stream(std::string_view link,
                                            std::span<const std::string_view> media_hosts,
                                            HttpAgent& playlist_agent);

// [{"name", "height", "url"}, …].
nlohmann::ordered_json hls_variants_json(const std::vector<HlsVariant>& variants);

}  // namespace wq
