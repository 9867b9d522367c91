/*
 * Finds addresses the page can play for Twitch clips and Kick VODs. A clip takes one query, from
 * which a rendition is chosen and its address extended with the playback token; a VOD goes from
 * Kick's API to its master playlist and the variants in it. Both paths end at the same host check,
 * so an address is handed out only when it is https and matches one of the caller's sources. The
 * functions share no state of their own.
 */
#include "core/fetch/site_playback.h"

#include <algorithm>
#include <atomic>
#include <charconv>

#include "core/base/json_text.h"
#include "core/base/percent_encode.h"
#include "core/fetch/pinned_request.h"
#include "core/fetch/twitch_gql.h"

namespace wq {

namespace {

// The clip's playback token and renditions.
constexpr std::string_view kClipVideoQuery =
    "query($slug: ID!) { clip(slug: $slug) {\n"
    "            playbackAccessToken(params: { platform: \"web\", playerType: \"site\", playerBackend: "
    "\"mediaplayer\" }) {\n"
    "                signature value }\n"
    "            videoQualities { quality sourceURL } } }";

// Unlike `std::isdigit`, this ignores the locale and accepts negative char values, which bytes
// outside ASCII can be.
bool digit(char c) {
  return c >= '0' && c <= '9';
}

// Lower-cases ASCII letters: host names compare without case.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The host is in lower case, and an IPv6 address keeps its brackets. The port is the text as
// written, so it may also be "*" when a source is parsed.
struct HostPort {
  std::string host;
  std::string port;  // empty when none is written
};

// The host and port of "https://host[:port][/…]"; none for another scheme,
// user info or an empty host.
std::optional<HostPort> https_host(std::string_view url) {
  constexpr std::string_view scheme = "https://";
  if (url.size() < scheme.size() || ascii_lower(url.substr(0, scheme.size())) != scheme) return std::nullopt;
  url.remove_prefix(scheme.size());
  // Cut at the first "/", "?" or "#", so an "@" or ":" later in the address doesn't count as user
  // info or a port.
  const std::string_view authority = url.substr(0, url.find_first_of("/?#"));
  if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;
  HostPort parts;
  const auto colon = authority.rfind(':');
  const bool bracketed = authority.front() == '[';
  // In "[::1]" the last colon is inside the brackets and belongs to the address; in "[::1]:80" it
  // follows the "]" and starts the port.
  if (colon != std::string_view::npos && (!bracketed || authority.find(']') < colon)) {
    parts.host = ascii_lower(authority.substr(0, colon));
    parts.port = std::string(authority.substr(colon + 1));
  } else {
    parts.host = ascii_lower(authority);
  }
  if (parts.host.empty()) return std::nullopt;
  return parts;
}

// Ports compare as text with no default filled in: a source without a port matches only an address
// that writes none, and "*" matches either.
bool source_allows(std::string_view source, const HostPort& target) {
  const auto wanted = https_host(source);
  if (!wanted) return false;
  if (wanted->port != "*" && wanted->port != target.port) return false;
  if (wanted->host.starts_with("*.")) {
    const std::string_view domain = std::string_view(wanted->host).substr(1);  // ".domain"
    // Keeping the dot in the suffix rules out "evil-live-video.net" for "*.live-video.net", and
    // the size check demands something in front of the dot.
    return target.host.size() > domain.size() && target.host.ends_with(domain);
  }
  return wanted->host == target.host;
}

}  // namespace

bool host_sources_allow(std::span<const std::string_view> sources, std::string_view url) {
  const auto target = https_host(url);
  if (!target) return false;
  return std::any_of(sources.begin(), sources.end(),
                     [&](std::string_view source) { return source_allows(source, *target); });
}

std::optional<std::uint32_t> rendition_height(const nlohmann::json& rendition) {
  const auto quality = json_string_at(rendition, "/quality");
  if (!quality) return std::nullopt;
  std::string_view text = *quality;
  // `std::from_chars` doesn't accept a plus sign. Only one is removed, so "++5" still fails the
  // digit check.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !std::all_of(text.begin(), text.end(), digit)) return std::nullopt;
  std::uint32_t height = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), height);
  // Digits alone can still overflow: "4294967296" is one above the 32-bit maximum and gives no
  // height.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return height;
}

std::optional<std::size_t> chosen_rendition(const nlohmann::json& qualities) {
  if (!qualities.is_array() || qualities.empty()) return std::nullopt;
  std::optional<std::size_t> chosen;
  std::uint32_t best = 0;
  for (std::size_t i = 0; i < qualities.size(); ++i) {
    const std::uint32_t height = rendition_height(qualities[i]).value_or(0);
    if (height > 720) continue;
    // ">=" lets a later equal replace an earlier one. For 1080, 720, 480 the first is skipped, 720
    // is taken at index 1 and 480 is lower, so the result is 1.
    if (!chosen || height >= best) {
      chosen = i;
      best = height;
    }
  }
  // Still unset only when every rendition is above 720, as in 1080, 900; then index 0 is used.
  return chosen.value_or(0);
}

Result<std::string> twitch_clip_video(std::string_view slug, std::span<const std::string_view> media_hosts,
                                      HttpAgent& agent) {
  // For a slug of only v's the search finds nothing and the minimum turns that into the slug's
  // length, leaving an empty rest. `all_of` is true for an empty range, so "" and "vvv" are
  // refused along with "v42".
  const std::string_view rest = slug.substr(std::min(slug.find_first_not_of('v'), slug.size()));
  if (std::all_of(rest.begin(), rest.end(), digit)) return fail("not a Twitch clip");
  auto clip = twitch_clip_query(kClipVideoQuery, slug, agent);
  if (!clip) return fail(std::move(clip.error()));
  const auto signature = json_string_at(*clip, "/playbackAccessToken/signature");
  const auto value = json_string_at(*clip, "/playbackAccessToken/value");
  if (!signature || !value) return fail("Twitch didn't let this clip play.");

  // Points into `clip`, which therefore has to stay alive and unchanged until the address is
  // built.
  const nlohmann::json* qualities = json_at(*clip, "/videoQualities");
  const auto chosen = qualities ? chosen_rendition(*qualities) : std::nullopt;
  if (!chosen) return fail(std::string(kClipNotPlayable));
  const auto source = json_string_at((*qualities)[*chosen], "/sourceURL");
  // A refused address ends the call; the other renditions aren't tried.
  if (!source || !host_sources_allow(media_hosts, *source)) return fail(std::string(kClipNotPlayable));
  const std::string_view address = *source;
  const char joiner = address.find('?') == std::string_view::npos ? '?' : '&';
  // The token's value can contain quotes, braces and spaces, which would break the query if added
  // as they are.
  return std::string(address) + joiner + "sig=" + percent_encode(*signature) +
         "&token=" + percent_encode(*value);
}

Result<std::vector<HlsVariant>> kick_stream(std::string_view link,
                                            std::span<const std::string_view> media_hosts,
                                            HttpAgent& playlist_agent) {
  // This function offers no cancel, but the calls below require a flag, so they get one that stays
  // false.
  const std::atomic<bool> never{false};
  auto vod = kick_vod_info(link, never);
  if (!vod) return fail(std::move(vod.error()));
  auto playlist = pinned_get_text(playlist_agent, vod->playback_url, kKickPlaylistLimit, never);
  if (!playlist) return fail(std::move(playlist.error()));
  std::vector<HlsVariant> variants = hls_variants(*playlist, vod->playback_url);
  // Has to follow `hls_variants`, which turns relative addresses into full ones: "720p.m3u8" alone
  // has no host to check.
  std::erase_if(variants,
                [&](const HlsVariant& variant) { return !host_sources_allow(media_hosts, variant.uri); });
  if (variants.empty()) return fail(std::string(kKickNoPlayback));
  return variants;
}

// The ordered type keeps the keys as written here, where plain `nlohmann::json` would sort them.
// Starting from an array makes an empty list "[]" and not null.
nlohmann::ordered_json hls_variants_json(const std::vector<HlsVariant>& variants) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const HlsVariant& variant : variants)
    list.push_back(
        nlohmann::ordered_json{{"name", variant.name}, {"height", variant.height}, {"url", variant.uri}});
  return list;
}

}  // namespace wq
