/*
 * Asks Twitch's GraphQL endpoint about a clip and reduces the answer to a few facts. A lookup
 * builds the body from a query and a slug, posts it as JSON and takes the clip value out of the
 * answer; the conversion to facts is a separate step without network use. Errors from the request
 * pass through unchanged, and the overloads without a cancel flag hand a flag that stays false to
 * the others.
 */
#include "core/fetch/twitch_gql.h"

#include "core/base/json_text.h"
#include "core/net/endpoints.h"
#include "core/net/json_request.h"

namespace wq {

namespace {

constexpr std::string_view kClipQuery =
    "query($slug: ID!) { clip(slug: $slug) { durationSeconds videoOffsetSeconds video { id } broadcaster { "
    "id } "
    "} }";

}  // namespace

Result<nlohmann::json> twitch_gql_request(const nlohmann::json& body, const std::atomic<bool>& cancel,
                                          HttpAgent& agent) {
  const JsonRequest request{endpoints().twitch_gql, body,
                            std::pair<std::string, std::string>("Client-ID", kTwitchClientId)};
  return request_json(request, cancel, agent);
}

Result<nlohmann::json> twitch_clip_query(std::string_view query, std::string_view slug,
                                         const std::atomic<bool>& cancel, HttpAgent& agent) {
  nlohmann::json body;
  body["query"] = std::string(query);
  body["variables"] = {{"slug", std::string(slug)}};
  auto answer = twitch_gql_request(body, cancel, agent);
  if (!answer) return fail(std::move(answer.error()));
  // A reply that carries only "errors" has no "/data/clip", so it ends in the same sentence as an
  // explicit null.
  const nlohmann::json* clip = json_at(*answer, "/data/clip");
  if (!clip || clip->is_null()) return fail("Twitch doesn't know this clip.");
  return *clip;
}

Result<nlohmann::json> twitch_clip_query(std::string_view query, std::string_view slug, HttpAgent& agent) {
  // The flag lives on this stack frame, which is enough because the call blocks until the answer
  // is there.
  const std::atomic<bool> never{false};
  return twitch_clip_query(query, slug, never, agent);
}

TwitchClip twitch_clip_from_value(const nlohmann::json& clip) {
  TwitchClip facts;
  const auto video_id = json_string_at(clip, "/video/id");
  const auto offset = json_number_at(clip, "/videoOffsetSeconds");
  // An offset means nothing without its video, and the reverse, so one missing or mistyped value
  // drops both.
  if (video_id && offset) facts.video = TwitchClipVideo{std::string(*video_id), *offset};
  facts.duration = json_number_at(clip, "/durationSeconds").value_or(0);
  if (const auto broadcaster = json_string_at(clip, "/broadcaster/id"))
    facts.broadcaster_id = std::string(*broadcaster);
  return facts;
}

Result<TwitchClip> twitch_clip_info(std::string_view slug, const std::atomic<bool>& cancel,
                                    HttpAgent& agent) {
  auto clip = twitch_clip_query(kClipQuery, slug, cancel, agent);
  if (!clip) return fail(std::move(clip.error()));
  return twitch_clip_from_value(*clip);
}

Result<TwitchClip> twitch_clip_info(std::string_view slug, HttpAgent& agent) {
  const std::atomic<bool> never{false};
  return twitch_clip_info(slug, never, agent);
}

}  // namespace wq
