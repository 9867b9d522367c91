/*
 * Asks the oEmbed endpoint about a video's watch address and takes the channel's handle from the
 * JSON answer. The id is checked first, so it can be put into the address and later searched for
 * as it stands. The answer counts only if its embed code holds the same id and its author address
 * is a handle on the configured site.
 */
#include "core/fetch/youtube_oembed.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/base/json_text.h"
#include "core/base/percent_encode.h"
#include "core/net/client_request.h"
#include "core/net/endpoints.h"

namespace wq {

namespace {

constexpr std::uint64_t kAnswerLimit = 65'536;

bool id_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

std::string site_host(std::string_view site) {
  if (const auto scheme = site.find("://"); scheme != std::string_view::npos) site.remove_prefix(scheme + 3);
  return std::string(site.substr(0, site.find_first_of("/?#")));
}

}  // namespace

bool is_youtube_id(std::string_view text) {
  return text.size() == 11 && std::all_of(text.begin(), text.end(), id_character);
}

Result<YoutubeChannel> youtube_channel_by_oembed(std::string_view id, const std::atomic<bool>& cancel) {
  if (!is_youtube_id(id)) return fail("not a YouTube video id");
  const Endpoints hosts = endpoints();
  const std::string site = hosts.youtube_site;
  const std::string host = site_host(site);
  const std::string watch = site + "/watch?v=" + std::string(id);
  const std::string url = hosts.youtube_oembed + "?format=json&url=" + percent_encode(watch);
  auto body = http_get_limited(url, kAnswerLimit, cancel);
  if (!body) return fail(std::move(body.error()));

  auto parsed = parse_json(*body);
  if (!parsed) return fail(std::move(parsed.error()).context("unreadable oEmbed answer"));
  const nlohmann::json answer = std::move(*parsed);
  const std::string domain = host.starts_with("www.") ? host.substr(4) : host;
  // An answer that is no object, or has no text under "html", leaves `embed` empty and so fails as
  // an answer for another video.
  const auto html = answer.is_object() ? answer.find("html") : answer.end();
  const std::string embed = html != answer.end() && html->is_string() ? html->get<std::string>() : "";
  // The closing "?" marks the end of the id, so a longer id that merely begins with this one
  // doesn't match.
  if (embed.find(domain + "/embed/" + std::string(id) + "?") == std::string::npos)
    return fail("oEmbed answered for another video");

  const auto author = answer.is_object() ? answer.find("author_url") : answer.end();
  if (author == answer.end() || !author->is_string()) return fail("oEmbed named no channel");
  const std::string author_url = author->get<std::string>();
  const std::string prefix = site + "/";
  // The size test demands at least one character after the "@".
  if (!author_url.starts_with(prefix + "@") || author_url.size() <= prefix.size() + 1)
    return fail("oEmbed named the channel by no handle");
  const std::string handle = author_url.substr(prefix.size());
  // Refuses "/", "?" and "%" among others, so a longer path or an escaped character can't become
  // part of the handle.
  const bool handle_ok = std::all_of(handle.begin(), handle.end(),
                                     [](char c) { return id_character(c) || c == '.' || c == '@'; });
  if (!handle_ok) return fail("oEmbed named the channel by no handle");
  return YoutubeChannel{handle, author_url};
}

}  // namespace wq
