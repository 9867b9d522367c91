#pragma once
// One search from start to finish: the filter is checked, the query parsed and
// compiled, every alternative searched in transcripts and chat, the hits merged,
// put in hit order and cut to 500, each with its text cut into marked and
// unmarked parts. Mistakes in the query are no error: the answer carries them.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/search/hit_records.h"
#include "core/search/query.h"
#include "core/store/library_db.h"

namespace wq {

// The search box's filter menu.
struct SearchFilter {
  std::optional<int64_t> vod_id;    // only this VOD
  bool speech = true;               // transcripts, unless the query has in:
  bool chat = true;                 // chat, unless the query has in:
  std::optional<double> within;     // seconds; 0 or less means the default
  std::optional<std::string> from;  // chat authors, written like a from: value
};

// The filter argument: an object whose keys are all optional (unknown keys
// ignored), or an array of up to five values in the order vodId, speech,
// chat, within, from. A value of the wrong type fails with "invalid type: ...".
Result<SearchFilter> search_filter_from_json(const nlohmann::json& value);

struct HitPart {
  std::string text;
  bool hit = false;
  bool operator==(const HitPart&) const = default;
};

struct SearchHit {
  int64_t vod_id = 0;
  HitSource source = HitSource::speech;
  int64_t id = 0;  // the first line's id
  double time = 0;
  double end = 0;
  size_t lines = 0;
  std::vector<HitPart> parts;
  std::optional<std::string> author;
  std::optional<std::string> color;
};

// How the query was read: the tree and the filters at its top level.
struct QueryInfo {
  std::optional<QueryNode> tree;
  std::optional<double> within;
  std::optional<std::string> from;
  std::optional<SearchSources> sources;
  std::optional<double> after;
  std::optional<double> before;
  std::optional<std::string> error;
};

struct SearchAnswer {
  std::vector<SearchHit> hits;
  bool truncated = false;
  QueryInfo query;
};

constexpr size_t ANSWER_HIT_LIMIT = 500;
// The window of phrases that must occur near each other, when none is chosen.
constexpr double DEFAULT_WITHIN_SECONDS = 20;

Result<SearchAnswer> search_library(LibraryDb& db, std::string_view query, const SearchFilter& filter);

// The hit's words, line after line, cut where marking changes; spaces
// between runs go with the unmarked side.
std::vector<HitPart> hit_parts(const FoundHit& hit);

// {"hits","truncated","query"} with the fixed key orders of every record;
// numbers that are not finite are written as null.
nlohmann::ordered_json search_answer_json(const SearchAnswer& answer);

}  // namespace wq
