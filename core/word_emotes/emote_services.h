#pragma once
// The three independent emote services (7TV, BetterTTV, FrankerFaceZ), each
// with the platforms it serves and its two lists: a channel's emotes and its
// global ones, asked at the addresses of the endpoints record.
//
// Blocking; safe on any thread (the operations share only the HTTP agent).

#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/word_emotes/word_emote_cache.h"

namespace wq {

// The channel of a VOD for word emotes: the VOD's platform and the numeric
// user id of the channel's owner (1 to 20 ASCII digits).
struct Channel {
  std::string platform;
  std::string id;
  bool operator==(const Channel&) const = default;
};

using EmoteListResult = Result<std::vector<WordEmote>>;

struct EmoteService {
  std::string_view id;
  std::span<const std::string_view> platforms;
  EmoteListResult (*channel_emotes)(const Channel& channel);
  // The platform only names the cache file: a service's global list is the
  // same for every platform.
  EmoteListResult (*global_emotes)(std::string_view platform);

  bool serves(std::string_view platform) const;
};

// "7tv", "bttv", "ffz", in that order.
std::span<const EmoteService> emote_services();
// The service of that id (exact), or none.
const EmoteService* find_emote_service(std::string_view id);

// The largest answer read from an emote service, Kick or Twitch here.
inline constexpr std::uint64_t kEmoteAnswerLimit = 16'777'216;
// The memory an answer's value tree may take while it is read: twice what
// its text may hold, as up to six answers are read at once.
inline constexpr std::uint64_t kEmoteAnswerTreeBudget = 2 * kEmoteAnswerLimit;

// One JSON answer of a GET through the shared agent (at most 16 MiB, whole
// within the JSON requests' answer bound, else "no whole answer in time");
// none when the service answers 400 to 499 (it has nothing there);
// "unreadable {url}" with the reader's message when the body is not one JSON
// value.
Result<std::optional<nlohmann::json>> get_emote_json(std::string_view url);

}  // namespace wq
