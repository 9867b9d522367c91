/*
 * Describes a Kick VOD from the playback answer of Kick's API. kick_vod_info takes the link apart,
 * has kick_playback post the request, and turns status and JSON into either a sentence for the
 * user or a KickVod. JSON fields are checked for their type before use: a missing playlist address
 * fails the call, while other facts fall back to the link, a default or nothing. hls_variants
 * stands apart and works on playlist text without any request.
 */
#include "core/fetch/kick.h"

#include <algorithm>

#include "core/base/utf8.h"
#include "core/fetch/fill_text.h"
#include "core/fetch/ytdlp_command.h"
#include "core/net/client_request.h"
#include "core/net/endpoints.h"
#include "core/net/redirect_target.h"

namespace wq {

namespace {

constexpr std::string_view kPlaybackRequestBody =
    R"({"user_session":{"non_personalised_ads":true},"video_player":{"player":{}},"video_session":{}})";
// 1 MiB, in bytes.
constexpr std::uint64_t kPlaybackBodyLimit = 1'048'576;

// Keeps empty pieces, so "a//b" gives "a", "" and "b", and an empty text gives one empty piece.
// The link check counts on this to notice a trailing slash. The pieces are views into the text,
// which must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    const auto at = text.find(separator, start);
    pieces.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return pieces;
    start = at + 1;
  }
}

std::string origin_host(std::string_view origin) {
  if (const auto scheme = origin.find("://"); scheme != std::string_view::npos)
    origin.remove_prefix(scheme + 3);
  return std::string(origin.substr(0, origin.find_first_of("/?#")));
}

// Non-empty text at the key of an object, else none.
std::optional<std::string> nonempty_text(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string() || found->get<std::string>().empty()) return std::nullopt;
  return found->get<std::string>();
}

// Looks before reading, because at() on a const value throws for a missing path. The result points
// into the body and lives only as long as it does.
const nlohmann::json* at_pointer(const nlohmann::json& body, const char* pointer) {
  const nlohmann::json::json_pointer path(pointer);
  if (!body.contains(path)) return nullptr;
  return &body.at(path);
}

// "https://{images}/video_thumbnails/{S1}/{S2}/360.webp" from a thumbnail
// address ".../ivs/v1/{S1}/.../{S2}/media/...".
std::optional<std::string> kick_thumbnail(const nlohmann::json& body) {
  const auto* thumbnail = at_pointer(body, "/playback_url/thumbnail");
  if (!thumbnail || !thumbnail->is_string()) return std::nullopt;
  const std::string& text = thumbnail->get_ref<const std::string&>();
  const auto ivs = text.find("/ivs/v1/");
  if (ivs == std::string::npos) return std::nullopt;
  // Skips the 8 characters of "/ivs/v1/". From "123456/abc/2024/1/1/media/hls/thumb.jpg", the
  // first part is "123456" and the second is "1", the segment right before "media".
  const std::string_view after = std::string_view(text).substr(ivs + 8);
  const auto slash = after.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view first = after.substr(0, slash);
  const auto segments = split(after.substr(slash + 1), '/');
  const auto media = std::find(segments.begin(), segments.end(), "media");
  // "media" as the first segment leaves nothing in front of it, and media - 1 would then point
  // before the start.
  if (media == segments.end() || media == segments.begin()) return std::nullopt;
  const std::string_view second = *(media - 1);
  if (first.empty() || second.empty()) return std::nullopt;
  return fill_text("https://{}/video_thumbnails/{}/{}/360.webp",
                   {origin_host(endpoints().kick_images), first, second});
}

// The "=" must follow the key directly, so "VIDEO-RANGE=SDR" is not taken for VIDEO. Quotes stay
// part of the value.
std::optional<std::string> attribute(std::string_view list, std::string_view key) {
  for (std::string_view piece : split(list, ',')) {
    if (piece.size() > key.size() && piece.starts_with(key) && piece[key.size()] == '=')
      return lossy_utf8(piece.substr(key.size() + 1));
  }
  return std::nullopt;
}

// "1920x1080" gives 1080. Anything that isn't a plain number after the "x" gives 0, which stands
// for an unknown height.
std::uint32_t resolution_height(const std::optional<std::string>& resolution) {
  if (!resolution) return 0;
  const auto x = resolution->find('x');
  if (x == std::string::npos) return 0;
  std::string_view digits = std::string_view(*resolution).substr(x + 1);
  digits = digits.substr(0, digits.find('x'));
  if (digits.starts_with('+')) digits.remove_prefix(1);
  // Ten digits are enough for the largest 32-bit value, 4294967295, and can't overflow the 64-bit
  // sum. Larger ten-digit numbers are turned into 0 at the end.
  if (digits.empty() || digits.size() > 10) return 0;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value > UINT32_MAX ? 0 : static_cast<std::uint32_t>(value);
}

}  // namespace

std::optional<KickVodLink> parse_kick_vod_link(std::string_view link) {
  if (const auto scheme = link.find("://"); scheme != std::string_view::npos) link.remove_prefix(scheme + 3);
  if (link.starts_with("www.")) link.remove_prefix(4);
  const std::string domain = kick_site_domain();
  // The "/" right after the domain keeps out longer hosts that merely begin with it. The size is
  // tested first so that the index stays in range. The comparison minds letter case.
  if (!link.starts_with(domain) || link.size() <= domain.size() || link[domain.size()] != '/')
    return std::nullopt;
  std::string_view path = link.substr(domain.size() + 1);
  path = path.substr(0, path.find_first_of("?#"));
  const auto pieces = split(path, '/');
  // Exactly channel, "videos" and id: a trailing slash would add a fourth, empty piece.
  if (pieces.size() != 3 || pieces[1] != "videos" || pieces[2].size() != 36) return std::nullopt;
  // kick_playback puts the id into the request path unescaped, so only hex digits and "-" may
  // pass. The cast is needed because isxdigit is undefined for negative char values.
  const bool id_ok = std::all_of(pieces[2].begin(), pieces[2].end(), [](char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) || c == '-';
  });
  if (!id_ok) return std::nullopt;
  return KickVodLink{std::string(pieces[0]), std::string(pieces[2])};
}

Result<KickPlayback> kick_playback(std::string_view id, const std::atomic<bool>& cancel, HttpAgent& agent) {
  ClientRequest request;
  request.method = "POST";
  request.url = endpoints().kick_api + "/v1/stream/" + std::string(id) + "/playback";
  request.headers.emplace_back("Content-Type", "application/json");
  request.body = std::string(kPlaybackRequestBody);
  // Error statuses have to arrive as answers, since kick_vod_info picks its sentence by status and
  // reads the error type from the body.
  request.fail_on_error_status = false;
  auto response = start_request(agent, std::move(request), cancel);
  if (!response) {
    // A cancellation goes back without the added context, here and after reading the body.
    if (response.error().is_canceled()) return fail(std::move(response.error()));
    return fail(std::move(response.error()).context("contact Kick"));
  }
  KickPlayback playback;
  playback.status = static_cast<std::uint16_t>(response->status);
  auto body = read_limited(response->body, kPlaybackBodyLimit, "");
  if (!body && body.error().is_canceled()) return fail(std::move(body.error()));
  // Parses without exceptions. A body that couldn't be read is parsed as empty text, which isn't
  // JSON either, so both cases end as null and the status still reaches the caller.
  playback.body = nlohmann::json::parse(body ? *body : std::string(), nullptr, false);
  if (playback.body.is_discarded()) playback.body = nullptr;
  return playback;
}

Result<KickVod> kick_vod_info(std::string_view link, const std::atomic<bool>& cancel) {
  const auto parsed = parse_kick_vod_link(link);
  if (!parsed) return fail("not a Kick VOD link");
  auto playback = kick_playback(parsed->id, cancel);
  if (!playback) return fail(std::move(playback.error()));
  const nlohmann::json& body = playback->body;
  if (playback->status == 404)
    return fail("Kick says this VOD doesn't exist. It may have been deleted or made private.");
  if (playback->status != 200) {
    const auto* type = at_pointer(body, "/data/type");
    const std::string kind = type && type->is_string() ? type->get<std::string>() : "unknown error";
    return fail(fill_text("Kick isn't responding right now ({} {}). Try again later.",
                          {std::to_string(playback->status), kind}));
  }
  // A 200 answer without an https playlist address counts as a refusal. A null body ends here too,
  // because no path is found in it.
  const auto* vod = at_pointer(body, "/playback_url/vod");
  if (!vod || !vod->is_string() || vod->get_ref<const std::string&>().size() <= 7 ||
      !vod->get_ref<const std::string&>().starts_with("https://"))
    return fail("Kick won't let Wrenquill play this VOD. Subscriber-only VODs can't be added.");

  KickVod answer;
  answer.playback_url = vod->get<std::string>();
  VodInfo& info = answer.info;
  info.platform = "kick";
  info.platform_id = parsed->id;
  info.url = fill_text("https://{}/{}/videos/{}", {kick_site_domain(), parsed->channel, parsed->id});
  // Without a session this is null, and the lookups below then yield their fallbacks.
  const nlohmann::json session =
      body.is_object() && body.contains("video_session") ? body["video_session"] : nlohmann::json();
  info.title = nonempty_text(session, "video_title").value_or("Untitled");
  info.channel = nonempty_text(session, "video_series").value_or(parsed->channel);
  info.channel_login = parsed->channel;
  // A duration of 0 or less is left unset, so it reads as unknown instead of as an empty video.
  if (session.is_object())
    if (const auto duration = session.find("video_duration");
        duration != session.end() && duration->is_number() && duration->get<double>() > 0)
      info.duration = duration->get<double>();
  info.thumbnail = kick_thumbnail(body);
  return answer;
}

std::vector<HlsVariant> hls_variants(std::string_view playlist, std::string_view base) {
  constexpr std::string_view marker = "#EXT-X-STREAM-INF:";
  auto lines = split(playlist, '\n');
  // Playlists may end lines with "\r\n"; a leftover "\r" would become part of the address or the
  // last attribute.
  for (auto& line : lines)
    if (line.ends_with('\r')) line.remove_suffix(1);
  std::vector<HlsVariant> variants;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].size() < marker.size() || !lines[i].starts_with(marker)) continue;
    // A marker on the last line has no address after it.
    if (i + 1 >= lines.size()) break;
    // Moves on to the address line, so the loop won't read it as a marker; the attributes are then
    // at i - 1.
    const std::string_view line = lines[++i];
    // Declared outside the condition because uri may be a view into it until the variant is
    // stored.
    std::optional<std::string> resolved;
    if (!base.empty() && !line.empty() && !line.starts_with('#')) resolved = redirect_target(base, line);
    const std::string_view uri = resolved ? std::string_view(*resolved) : line;
    // Without a base, a relative address such as "360p/index.m3u8" is dropped here.
    if (uri.size() <= 7 || !uri.starts_with("https://")) continue;
    const std::string_view attributes = lines[i - 1].substr(marker.size());
    HlsVariant variant;
    variant.height = resolution_height(attribute(attributes, "RESOLUTION"));
    // Without a VIDEO attribute the height makes the name: "720p", or "0p" when there is no
    // resolution.
    variant.name = attribute(attributes, "VIDEO").value_or(std::to_string(variant.height) + "p");
    variant.uri = std::string(uri);
    variants.push_back(std::move(variant));
  }
  return variants;
}

}  // namespace wq
