#pragma once
// Reading the answers of the three emote services into word emotes. Each
// reader takes the service's JSON answer as it is and never throws: a list
// that is missing or is not an array gives nothing, an element that fails
// its service's tests is skipped, the others keep their order.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/word_emotes/word_emote_cache.h"

namespace wq {

// A picture address made absolute: "https://…" (longer than the scheme) as
// it is, "//host/…" with "https:" before it; none for anything else.
std::optional<std::string> absolute_emote_url(std::string_view text);

// 7TV: a user's emote set ("/emote_set/emotes") and the global set ("emotes").
std::vector<WordEmote> seventv_channel_emotes(const nlohmann::json& answer);
std::vector<WordEmote> seventv_global_emotes(const nlohmann::json& answer);

// BetterTTV: a user's "channelEmotes" then "sharedEmotes", and the global
// list (the answer itself). Pictures are on `image_host` (an origin).
std::vector<WordEmote> bttv_channel_emotes(const nlohmann::json& answer, std::string_view image_host);
std::vector<WordEmote> bttv_global_emotes(const nlohmann::json& answer, std::string_view image_host);

// FrankerFaceZ: every set of a room, and the default sets of the global answer.
std::vector<WordEmote> ffz_channel_emotes(const nlohmann::json& answer);
std::vector<WordEmote> ffz_global_emotes(const nlohmann::json& answer);

}  // namespace wq
