#pragma once
// Twitch's GraphQL endpoint (from the endpoints record): every question is a
// POST of {"query", "variables"} with the Twitch web client's identifier as
// its Client-ID, sent through `request_json` (so it passes the pause gate
// and meets its failures). Also the clip lookup: the video a clip was cut
// from, where in it, how long, and whose it is.
//
// Blocking; safe on any thread.

#include <atomic>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/net/http_agent.h"

namespace wq {

// The identifier Twitch's own web player sends: 30 lower-case letters and
// digits, public in every page of the site.
inline constexpr std::string_view kTwitchClientId = "kimne78kx3ncx6brgo4mv6wki5h1ko";

// Posts the body to the endpoint; the answer's document or `request_json`'s
// error.
Result<nlohmann::json> twitch_gql_request(const nlohmann::json& body, const std::atomic<bool>& cancel,
                                          HttpAgent& agent = shared_agent());

// Asks the query with the variable "slug" and answers the value at
// "/data/clip" (whatever its type); "Twitch doesn't know this clip." when it
// is absent or null. Without a cancel flag nothing cancels it.
Result<nlohmann::json> twitch_clip_query(std::string_view query, std::string_view slug,
                                         const std::atomic<bool>& cancel, HttpAgent& agent = shared_agent());
Result<nlohmann::json> twitch_clip_query(std::string_view query, std::string_view slug,
                                         HttpAgent& agent = shared_agent());

struct TwitchClipVideo {
  std::string id;
  double offset = 0;  // seconds into the video where the clip starts
  bool operator==(const TwitchClipVideo&) const = default;
};

struct TwitchClip {
  std::optional<TwitchClipVideo> video;  // none unless both the id and the offset are given
  std::optional<std::string> broadcaster_id;
  double duration = 0;  // seconds; 0 when not given
  bool operator==(const TwitchClip&) const = default;
};

// The facts of a clip value as `twitch_clip_query` answers it; a fact
// missing or of another type takes its default.
TwitchClip twitch_clip_from_value(const nlohmann::json& clip);
// The clip's facts from Twitch; the canceled error once the flag is set.
Result<TwitchClip> twitch_clip_info(std::string_view slug, const std::atomic<bool>& cancel,
                                    HttpAgent& agent = shared_agent());
Result<TwitchClip> twitch_clip_info(std::string_view slug, HttpAgent& agent = shared_agent());

}  // namespace wq
