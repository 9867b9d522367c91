/*
 * Maps yt-dlp's description of one video to the library's record. Playlists and running streams
 * are refused first, then the identity, address and channel are chosen through fallbacks, and the
 * remaining facts are copied when they have the right type. The small readers treat a key of the
 * wrong type like an absent one, so the mapping needs no type checks of its own. The page address
 * must be settled before the channel's, because a channel link is kept only when it lies on the
 * same site as the page.
 */
#include "core/fetch/vod_info_from_ytdlp.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>

#include "core/base/rfc3339.h"

namespace wq {

namespace {

using nlohmann::json;

// The text of a key, or none when the key is absent or not a string.
std::optional<std::string> text_of(const json& document, const char* key) {
  const auto found = document.find(key);
  if (found == document.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

std::optional<double> number_of(const json& document, const char* key) {
  // Integers count as numbers too, so 61 is read as 61.0, while the text "61" gives none.
  const auto found = document.find(key);
  if (found == document.end() || !found->is_number()) return std::nullopt;
  return found->get<double>();
}

std::string ascii_lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::optional<std::string> published_of(const json& document) {
  const auto date = text_of(document, "upload_date");
  // Eight digits are required before the cuts: "20240309" becomes "2024-03-09", while "2024-03-09"
  // itself has ten characters and gives none.
  if (!date || date->size() != 8 ||
      !std::all_of(date->begin(), date->end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  return date->substr(0, 4) + "-" + date->substr(4, 2) + "-" + date->substr(6, 2);
}

// Which key holds the start depends on the extractor: a YouTube video counts only when it was a
// live stream, a Twitch VOD by its plain timestamp. For other extractors there is no start time.
std::optional<std::string> started_at_of(const json& document, const std::string& extractor_key) {
  std::optional<double> moment;
  if (extractor_key == "Youtube" && text_of(document, "live_status") == "was_live")
    moment = number_of(document, "release_timestamp");
  else if (extractor_key == "TwitchVod")
    moment = number_of(document, "timestamp");
  // Zero, negative and non-finite values are no moment in time and never reach the formatter.
  if (!moment || !std::isfinite(*moment) || *moment <= 0) return std::nullopt;
  return format_rfc3339_utc(*moment);
}

// The host of an https address, lowercased, without "www." or "m.".
std::optional<std::string> https_host(std::string_view address) {
  if (!address.starts_with("https://")) return std::nullopt;
  std::string_view host = address.substr(8);
  host = host.substr(0, host.find_first_of("/?#"));
  if (host.empty()) return std::nullopt;
  std::string lower = ascii_lower(std::string(host));
  // Refuses empty labels, as in ".a.tv", "a.tv." or "a..tv".
  if (lower.front() == '.' || lower.back() == '.' || lower.find("..") != std::string::npos)
    return std::nullopt;
  // Colons and at signs aren't in the set, so an address with a port or user information gives no
  // host at all, rather than one cut at a guess.
  const bool allowed = std::all_of(lower.begin(), lower.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
  });
  if (!allowed) return std::nullopt;
  if (lower.starts_with("www."))
    lower.erase(0, 4);
  else if (lower.starts_with("m."))
    lower.erase(0, 2);
  return lower;
}

// White space, control characters (C0 and C1), backslashes or invalid
// UTF-8 anywhere in the address.
bool has_space_or_control(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t offset = 0;
  // U8_NEXT moves the offset past one whole character and sets a negative value for malformed
  // bytes, so the loop always advances.
  while (offset < length) {
    UChar32 c = 0;
    U8_NEXT(bytes, offset, length, c);
    if (c < 0 || u_isUWhiteSpace(c) || c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == '\\') return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> same_site_url(std::string_view candidate, std::string_view page) {
  // The candidate is returned as it came, so the whole text is checked here; the host check looks
  // no further than the first slash, question mark or hash.
  if (candidate.size() > 2048 || has_space_or_control(candidate)) return std::nullopt;
  const auto candidate_host = https_host(candidate);
  const auto page_host = https_host(page);
  if (!candidate_host || !page_host || candidate_host->find('.') == std::string::npos) return std::nullopt;
  // The dot put before the page's host keeps the match on a label border: for "twitch.tv",
  // "clips.twitch.tv" matches and "nottwitch.tv" doesn't.
  const bool same = *candidate_host == *page_host || (candidate_host->size() > page_host->size() &&
                                                      candidate_host->ends_with("." + *page_host));
  if (!same) return std::nullopt;
  return std::string(candidate);
}

Result<VodInfo> vod_info_from_ytdlp(const json& document) {
  if (!document.is_object()) return fail("yt-dlp returned no URL");
  // Tested before the live flag, so a playlist that is also live gets the playlist sentence.
  if (text_of(document, "_type") == "playlist")
    return fail("That's a playlist or channel link. Paste a link to a single VOD.");
  // Only the JSON value true refuses; null, false or an absent key lets the document through.
  if (const auto live = document.find("is_live"); live != document.end() && *live == true)
    return fail("That stream is still live. Add it once the VOD is available.");

  VodInfo info;
  info.published = published_of(document);
  const std::string extractor_key = text_of(document, "extractor_key").value_or("");
  std::optional<std::string> platform_id;
  // A clip is identified by its display id, and falls back to the plain id when that is missing.
  if (extractor_key == "TwitchClips") platform_id = text_of(document, "display_id");
  if (!platform_id) platform_id = text_of(document, "id");

  // Only a missing or non-text address moves on to the next key; an empty text is kept as it is.
  auto url = text_of(document, "webpage_url");
  if (!url) url = text_of(document, "original_url");
  if (!url) return fail("yt-dlp returned no URL");
  info.url = *url;

  const auto channel = text_of(document, "channel");
  const auto uploader = text_of(document, "uploader");
  // The uploader's details describe the channel only when both name it alike.
  const bool channel_agrees = !channel || uploader == channel;
  if (channel_agrees)
    if (auto uploader_url = text_of(document, "uploader_url"))
      info.channel_url = same_site_url(*uploader_url, info.url);
  // Reached also when the uploader's address was present but turned down as belonging to another
  // site.
  if (!info.channel_url)
    if (auto channel_url = text_of(document, "channel_url"))
      info.channel_url = same_site_url(*channel_url, info.url);

  const std::string key = ascii_lower(extractor_key);
  // The prefix joins a site's extractors under one platform, so "TwitchVod" and "TwitchClips" both
  // become "twitch". Other keys are used in lower case, "Vimeo" as "vimeo", and a missing key
  // leaves the platform empty.
  if (key.starts_with("youtube"))
    info.platform = "youtube";
  else if (key.starts_with("twitch"))
    info.platform = "twitch";
  else if (key.starts_with("kick"))
    info.platform = "kick";
  else
    info.platform = key;

  // Comes after the address check, so a document lacking both reports the missing URL.
  if (!platform_id) return fail("yt-dlp returned no video id");
  info.platform_id = *platform_id;
  info.title = text_of(document, "title").value_or("Untitled");
  info.channel = channel ? channel : uploader;
  if (channel_agrees) info.channel_login = text_of(document, "uploader_id");
  info.duration = number_of(document, "duration");
  info.thumbnail = text_of(document, "thumbnail");
  info.started_at = started_at_of(document, extractor_key);
  return info;
}

}  // namespace wq
