#pragma once
// The cheer words of one Twitch video: a viewer gives bits by writing a
// prefix followed by a number ("cheer100"). The set holds the built-in
// prefixes plus Twitch's global ones and the channel's own, as its GraphQL
// endpoint names them; all in lower case.

#include <atomic>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <unordered_set>

#include "core/net/http_agent.h"

namespace wq {

using CheerPrefixes = std::unordered_set<std::string>;

// The 36 prefixes every video has.
CheerPrefixes default_cheer_prefixes();
// The built-in prefixes plus those of the answer's global and channel cheer
// groups that are ASCII letters and digits only; whatever else the answer
// holds gives nothing more.
CheerPrefixes cheer_prefixes_from_answer(const nlohmann::json& answer);
// Asks Twitch once; never fails: on any failure (a cancel included) a line
// goes to standard error and the built-in prefixes are the answer.
CheerPrefixes cheer_prefixes(std::string_view video_id, const std::atomic<bool>& cancel,
                             HttpAgent& agent = shared_agent());

}  // namespace wq
