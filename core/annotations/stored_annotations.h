#pragma once
// The stored forms of what an annotations file holds besides its transcript,
// chapters and highlights: the cast, the stretches of activity, the other
// points of view and the context tags, each a compact JSON text (keys in a
// fixed order, an absent optional key left out, never written as null; a
// whole number keeps ".0"), and their readers.
//
// The readers take the texts as stored rows hold them: keys in any order,
// unknown keys skipped, a key given twice or a required key missing refused.
// A cast member's `player`, `account` and `streamer` go through the file
// reader's rules again, so a row written from a file reads back unchanged
// and an edited one is read as a file would be.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "core/annotations/annotation_records.h"
#include "core/base/error.h"

namespace wq {

// What `vod_annotations` answers for a VOD.
struct VodAnnotations {
  std::vector<CastMember> cast;
  std::vector<Activity> activity;
  std::vector<Pov> povs;
  std::vector<std::string> contexts;
  bool operator==(const VodAnnotations&) const = default;
};

// {"platform":…,"login":…}
std::string account_to_json(const Account& account);
// [{"name","aliases","role","player"?,"account"?,"streamer"?}…]
std::string cast_to_json(const std::vector<CastMember>& cast);
// [{"start","end","kind","name"?}…]
std::string activity_to_json(const std::vector<Activity>& activity);
// [{"player","account","video":{"platform","id"},"start","duration"}…]
std::string povs_to_json(const std::vector<Pov>& povs);
// ["tag"…]
std::string contexts_to_json(const std::vector<std::string>& contexts);
// Any value as compact JSON text (a string keeps its quotes).
std::string produced_to_json(const nlohmann::json& produced);

// Each reads one stored text: one JSON array with only white space around
// it. Failures carry the JSON reader's message.
Result<std::vector<CastMember>> read_stored_cast(std::string_view text);
Result<std::vector<Activity>> read_stored_activity(std::string_view text);
// The account and video of a stored point of view are taken as they stand.
Result<std::vector<Pov>> read_stored_povs(std::string_view text);
Result<std::vector<std::string>> read_stored_contexts(std::string_view text);

// The page's record: {"cast","activity","povs","contexts"}, each element in
// its stored form.
nlohmann::ordered_json vod_annotations_json(const VodAnnotations& annotations);

}  // namespace wq
