/*
 * Collects the lower-case cheer prefixes that count for a Twitch video: a built-in list, widened
 * by those Twitch names in general and for the video's owner. The answer only ever adds to the
 * list, so a part that is missing or oddly shaped takes nothing away. When the request fails, the
 * caller gets the built-in list and no error, only a line on stderr.
 */
#include "core/chat_download/cheer_prefixes.h"

#include <cstdio>

#include "core/base/json_text.h"
#include "core/base/lower_case.h"
#include "core/fetch/twitch_gql.h"

namespace wq {

namespace {

constexpr std::string_view kCheerQuery =
    "query($id: ID!) { cheerConfig { groups { nodes { prefix } } }\n"
    "            video(id: $id) { owner { cheer { cheerGroups { nodes { prefix } } } } } }";

// Compares ASCII ranges directly, so the locale plays no part. "4head" passes; an empty text or
// one with a hyphen doesn't.
bool letters_and_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  return true;
}

// A null pointer, a non-array or a node without a usable prefix is skipped, and the rest still
// counts.
void add_groups(CheerPrefixes& prefixes, const nlohmann::json* groups) {
  if (!groups || !groups->is_array()) return;
  for (const nlohmann::json& group : *groups) {
    const nlohmann::json* nodes = json_at(group, "/nodes");
    if (!nodes || !nodes->is_array()) continue;
    for (const nlohmann::json& node : *nodes) {
      const auto prefix = json_string_at(node, "/prefix");
      if (prefix && letters_and_digits(*prefix)) prefixes.insert(lower_case_text(*prefix));
    }
  }
}

}  // namespace

// Entries must be lower case, like those add_groups puts in.
CheerPrefixes default_cheer_prefixes() {
  return {"cheer",      "pridecheer",    "doodlecheer",  "biblethump",  "cheerwhal", "corgo",
          "scoops",     "uni",           "showlove",     "party",       "seemsgood", "pride",
          "kappa",      "frankerz",      "heyguys",      "dansgame",    "elegiggle", "trihard",
          "kreygasm",   "4head",         "swiftrage",    "notlikethis", "failfish",  "vohiyo",
          "pjsalt",     "mrdestructoid", "bday",         "ripcheer",    "shamrock",  "bitboss",
          "streamlabs", "muxy",          "holidaycheer", "goal",        "anon",      "charity"};
}

CheerPrefixes cheer_prefixes_from_answer(const nlohmann::json& answer) {
  CheerPrefixes prefixes = default_cheer_prefixes();
  add_groups(prefixes, json_at(answer, "/data/cheerConfig/groups"));
  add_groups(prefixes, json_at(answer, "/data/video/owner/cheer/cheerGroups"));
  return prefixes;
}

CheerPrefixes cheer_prefixes(std::string_view video_id, const std::atomic<bool>& cancel, HttpAgent& agent) {
  nlohmann::json body;
  body["query"] = std::string(kCheerQuery);
  body["variables"] = {{"id", std::string(video_id)}};
  const auto answer = twitch_gql_request(body, cancel, agent);
  if (!answer) {
    std::fprintf(stderr, "Twitch's cheermotes: %s; using the built-in list\n", answer.error().text().c_str());
    return default_cheer_prefixes();
  }
  return cheer_prefixes_from_answer(*answer);
}

}  // namespace wq
