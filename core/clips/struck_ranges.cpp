/*
 * Converts struck ranges between flick pairs and their stored JSON text, and from flicks to
 * seconds. Reading is all or nothing: one malformed pair discards the good pairs before it too.
 */
#include "core/clips/struck_ranges.h"

#include <nlohmann/json.hpp>

#include "core/base/flicks.h"

namespace wq {

std::string struck_to_json(const std::vector<FlickRange>& struck) {
  std::string out = "[";
  for (size_t i = 0; i < struck.size(); ++i) {
    if (i) out += ',';
    out += '[';
    out += std::to_string(struck[i].first);
    out += ',';
    out += std::to_string(struck[i].second);
    out += ']';
  }
  out += ']';
  return out;
}

std::vector<FlickRange> struck_from_json(std::string_view text) {
  // With exceptions turned off, malformed text gives a discarded value, which is no array and so
  // reads as empty.
  const nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
  if (!value.is_array()) return {};
  std::vector<FlickRange> struck;
  struck.reserve(value.size());
  for (const nlohmann::json& pair : value) {
    if (!pair.is_array() || pair.size() != 2) return {};
    if (!pair[0].is_number_integer() || !pair[1].is_number_integer()) return {};
    // The parser holds non-negative integers as unsigned, so a bound such as 9223372036854775808
    // would not fit the int64_t read below.
    if (pair[0].is_number_unsigned() && pair[0].get<uint64_t>() > INT64_MAX) return {};
    if (pair[1].is_number_unsigned() && pair[1].get<uint64_t>() > INT64_MAX) return {};
    struck.emplace_back(pair[0].get<int64_t>(), pair[1].get<int64_t>());
  }
  return struck;
}

std::vector<SecondsRange> struck_in_seconds(const std::vector<FlickRange>& struck) {
  std::vector<SecondsRange> seconds;
  seconds.reserve(struck.size());
  for (const FlickRange& range : struck)
    seconds.emplace_back(seconds_from_flicks(range.first), seconds_from_flicks(range.second));
  return seconds;
}

}  // namespace wq
