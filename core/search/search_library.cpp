/*
 * Turns a query text and a filter into one ordered, limited answer, and translates the filter from
 * JSON and the answer to JSON. A query becomes a tree, the tree becomes alternatives, and the
 * alternatives are searched inside one transaction, transcripts before chat so that transcript
 * hits can limit how far the chat search goes. The raw hits are then merged, sorted and cut, in
 * that order, because the cut must count distinct hits in their final order. Mistakes in the query
 * travel inside the answer, while a failed database search fails the whole result.
 */
#include "core/search/search_library.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <tuple>

#include "core/base/json_text.h"
#include "core/search/chat_search.h"
#include "core/search/query_compile.h"
#include "core/search/transcript_search.h"
#include "core/store/row_reader.h"
#include "core/store/transaction_scope.h"

namespace wq {
namespace {

// Folds A to Z and leaves other bytes alone, so UTF-8 text stays intact but accented capitals keep
// their case.
std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

// The filters the whole query obeys: the root, or the items of a root AND.
void summarize_filters(const QueryNode& tree, QueryInfo& info) {
  // Filters deeper in the tree hold for a part of the query and are left out: "(cat from:ann) OR
  // dog" reports no author.
  std::vector<const QueryNode*> filters;
  if (tree.kind == QueryNode::Kind::filter) filters.push_back(&tree);
  if (tree.kind == QueryNode::Kind::all_of)
    for (const QueryNode& item : tree.items)
      if (item.kind == QueryNode::Kind::filter) filters.push_back(&item);

  // `names` keeps the spelling typed first and `seen` the folded one, so from:Ann from:ann is
  // shown as "Ann".
  std::vector<std::string> names, seen;
  for (const QueryNode* filter : filters) {
    if (filter->value.empty()) continue;
    switch (filter->key) {
      case FilterKey::from:
        for (std::string& name : split_author_list(filter->value)) {
          const std::string folded = ascii_lower(name);
          if (std::find(seen.begin(), seen.end(), folded) != seen.end()) continue;
          seen.push_back(folded);
          names.push_back(std::move(name));
        }
        break;
      case FilterKey::in:
        if (auto sources = parse_in_value(filter->value)) {
          // Several in: filters add up: in:chat in:audio sets both flags. Without a readable value
          // `sources` stays unset, which differs from both flags being false.
          if (!info.sources) info.sources = SearchSources{};
          info.sources->audio = info.sources->audio || sources->audio;
          info.sources->chat = info.sources->chat || sources->chat;
        }
        break;
      case FilterKey::after:
        // The latest start wins, since the others are then met too: after:5m after:10s gives 300.
        if (auto seconds = parse_time_value(filter->value))
          info.after = info.after ? std::max(*info.after, *seconds) : *seconds;
        break;
      case FilterKey::before:
        if (auto seconds = parse_time_value(filter->value))
          info.before = info.before ? std::min(*info.before, *seconds) : *seconds;
        break;
      // The window is not gathered here; search_library copies it from the prepared query.
      case FilterKey::within:
        break;
    }
  }
  if (names.empty()) return;
  std::string shown;
  for (const std::string& name : names) {
    if (!shown.empty()) shown += ", ";
    // A name holding a comma is quoted so that it can't be taken for two names: Ann, "B, C".
    shown += name.find(',') == std::string::npos ? name : "\"" + name + "\"";
  }
  info.from = std::move(shown);
}

// Exclusions don't count: an alternative that merely leaves things out gives the search nothing to
// start from.
bool searchable(const QueryAlternative& alternative) {
  return !alternative.required.empty() || !alternative.authors.empty() || alternative.sources ||
         alternative.after || alternative.before;
}

// Hits found by several alternatives become one: the earliest start, the
// latest end, all marked words. First appearance keeps the place.
std::vector<FoundHit> merge_hits(std::vector<FoundHit> found) {
  // Maps the VOD, the source and the first and last line ids to an index in `merged`. An index
  // stays valid when the vector grows, where a pointer would not.
  std::map<std::tuple<int64_t, HitSource, int64_t, int64_t>, size_t> seen;
  std::vector<FoundHit> merged;
  for (FoundHit& hit : found) {
    // The key must be built before the hit is moved away below, and needs a hit with at least one
    // line.
    const auto key = std::tuple(hit.vod_id, hit.source, hit.lines.front().id, hit.lines.back().id);
    const auto [at, inserted] = seen.emplace(key, merged.size());
    if (inserted) {
      merged.push_back(std::move(hit));
      continue;
    }
    FoundHit& kept = merged[at->second];
    // In "(quick OR brown) AND fox" both alternatives cover the same lines, one from 10.5 s and
    // the other from a later word; the merged hit starts at 10.5 and carries both marks.
    kept.start = std::min(kept.start, hit.start);
    kept.end = std::max(kept.end, hit.end);
    kept.marked.insert(hit.marked.begin(), hit.marked.end());
  }
  return merged;
}

// Where in hit order a whole answer is certain to end, when the hits are more
// than an answer holds: that many of them come at or before the key of the
// last it would hold. Merging hits of several alternatives only moves a hit
// earlier, and a hit after that key can never be in the answer.
std::optional<HitBound> answer_bound(const std::vector<FoundHit>& hits) {
  // Exactly 500 hits still fit, so they set no bound.
  if (hits.size() <= ANSWER_HIT_LIMIT) return std::nullopt;
  std::vector<const FoundHit*> order;
  order.reserve(hits.size());
  for (const FoundHit& hit : hits) order.push_back(&hit);
  // Index 499, the 500th hit in order. Partial ordering is enough because just this one element is
  // read, and ordering pointers leaves the caller's hits in place.
  const auto last = order.begin() + static_cast<std::ptrdiff_t>(ANSWER_HIT_LIMIT - 1);
  std::nth_element(order.begin(), last, order.end(),
                   [](const FoundHit* a, const FoundHit* b) { return hit_order_less(*a, *b); });
  return HitBound{(*last)->position, (*last)->vod_id, (*last)->start};
}

// The earlier of two bounds.
std::optional<HitBound> earlier_bound(const std::optional<HitBound>& a, const std::optional<HitBound>& b) {
  // A missing bound means no limit, so the other one decides; with both missing the result is
  // empty too.
  if (!a || !b) return a ? a : b;
  // Dresses a bound as a hit so that the comparison is the same one that sorts the answer. A
  // second ordering here could drift from it and cut off hits that belong in the answer.
  const auto key = [](const HitBound& bound) {
    FoundHit hit;
    hit.position = bound.position;
    hit.vod_id = bound.vod_id;
    hit.start = bound.start;
    return hit;
  };
  return hit_order_less(key(*b), key(*a)) ? b : a;
}

SearchHit build_hit(const FoundHit& found) {
  SearchHit hit;
  hit.vod_id = found.vod_id;
  hit.source = found.source;
  hit.id = found.lines.front().id;
  hit.time = found.start;
  hit.end = found.end;
  hit.lines = found.lines.size();
  hit.parts = hit_parts(found);
  hit.author = found.author;
  hit.color = found.color;
  return hit;
}

// JSON has no notation for NaN or infinity, so they share null with a missing value.
nlohmann::ordered_json number_or_null(std::optional<double> value) {
  if (!value || !std::isfinite(*value)) return nullptr;
  return *value;
}

template <typename T>
nlohmann::ordered_json optional_json(const std::optional<T>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

// `field` is an index into FILTER_KEYS. Null keeps the default for vodId, within and from, but the
// two booleans refuse it.
Result<void> read_filter_value(SearchFilter& filter, size_t field, const nlohmann::json& value) {
  switch (field) {
    case 0:
      if (value.is_null()) return {};
      if (!value.is_number_integer()) return fail(json_invalid_type(value, "i64"));
      // An unsigned value above the int64 maximum, such as 9223372036854775808, would turn
      // negative in the conversion below.
      if (value.is_number_unsigned() && value.get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max()))
        return fail("invalid value: " + describe_json_value(value) + ", expected i64");
      filter.vod_id = value.get<int64_t>();
      return {};
    case 1:
    case 2:
      if (!value.is_boolean()) return fail(json_invalid_type(value, "a boolean"));
      (field == 1 ? filter.speech : filter.chat) = value.get<bool>();
      return {};
    case 3:
      if (value.is_null()) return {};
      if (!value.is_number()) return fail(json_invalid_type(value, "f64"));
      // The range isn't checked here: prepare_query receives the value and reports, for example,
      // 4000 as a mistake in the query.
      filter.within = value.get<double>();
      return {};
    default:
      if (value.is_null()) return {};
      if (!value.is_string()) return fail(json_invalid_type(value, "a string"));
      filter.from = value.get<std::string>();
      return {};
  }
}

// The order must match the cases of read_filter_value and is also the order of the array form.
constexpr const char* FILTER_KEYS[] = {"vodId", "speech", "chat", "within", "from"};

}  // namespace

Result<SearchFilter> search_filter_from_json(const nlohmann::json& value) {
  SearchFilter filter;
  if (value.is_array()) {
    if (value.size() > 5)
      return fail("invalid length " + std::to_string(value.size()) + ", expected at most 5 elements");
    // A shorter array leaves the remaining fields at their defaults: [7, false] sets the VOD and
    // turns speech off.
    for (size_t i = 0; i < value.size(); ++i) WQ_CHECK(read_filter_value(filter, i, value[i]));
    return filter;
  }
  if (!value.is_object()) return fail(json_invalid_type(value, "struct SearchFilter"));
  // Going by the known keys ignores unknown ones, and makes the first bad value in this fixed
  // order the one reported.
  for (size_t i = 0; i < 5; ++i)
    if (auto found = value.find(FILTER_KEYS[i]); found != value.end())
      WQ_CHECK(read_filter_value(filter, i, *found));
  return filter;
}

std::vector<HitPart> hit_parts(const FoundHit& hit) {
  std::vector<HitPart> parts;
  bool first_word = true;
  for (size_t line = 0; line < hit.lines.size(); ++line) {
    for (size_t index = 0; index < hit.lines[line].words.size(); ++index) {
      // Marks are pairs of line index within the hit and word index within that line, not line
      // ids.
      const bool marked = hit.marked.contains({line, index});
      const std::string& text = hit.lines[line].words[index].text;
      // The first word has no part before it, so parts.back() must not be reached yet.
      if (first_word) {
        parts.push_back({text, marked});
        first_word = false;
      } else if (parts.back().hit == marked) {
        parts.back().text += " " + text;
      } else if (marked) {
        // The part before is unmarked here, so it takes the space and the marked text starts at
        // its word.
        parts.back().text += " ";
        parts.push_back({text, true});
      } else {
        parts.push_back({" " + text, false});
      }
    }
  }
  return parts;
}

Result<SearchAnswer> search_library(LibraryDb& db, std::string_view query, const SearchFilter& filter) {
  SearchAnswer answer;
  auto prepared = prepare_query(query, filter.within);
  if (!prepared) {
    answer.query.error = std::move(prepared.error());
    return answer;
  }
  answer.query.tree = prepared->tree;
  answer.query.within = prepared->within;
  // Done before compiling, so an answer that carries a compile error still shows the tree and its
  // filters.
  if (prepared->tree) summarize_filters(*prepared->tree, answer.query);

  const std::vector<std::string> default_authors =
      filter.from ? split_author_list(*filter.from) : std::vector<std::string>();
  std::vector<QueryAlternative> alternatives;
  if (prepared->tree) {
    auto compiled = compile_query(*prepared->tree);
    if (!compiled) {
      answer.query.error = std::move(compiled.error());
      return answer;
    }
    alternatives = std::move(*compiled);
  } else if (!default_authors.empty()) {
    // An empty query with authors in the filter still searches: this blank alternative receives
    // those authors below and so becomes searchable.
    alternatives.emplace_back();
  }

  // The query's own window comes first, then a positive one from the filter, then the default; 0
  // in the filter therefore gives 20 seconds.
  const double within = prepared->within                      ? *prepared->within
                        : filter.within && *filter.within > 0 ? *filter.within
                                                              : DEFAULT_WITHIN_SECONDS;
  std::vector<FoundHit> found;
  bool searched = false, excludes = false;
  // Where the answer surely ends: chat hits after it are not looked for.
  std::optional<HitBound> bound;
  // One read transaction: every statement sees the same library, and the
  // many small reads of a search skip taking the shared lock one by one.
  WQ_CHECK(in_transaction(db.conn, sql::TransactionKind::deferred, [&]() -> Result<void> {
    for (const QueryAlternative& compiled : alternatives) {
      excludes = excludes || !compiled.excluded.empty();
      // Copied because the filter's authors may be added. They are a default: authors named in the
      // query replace them.
      QueryAlternative alternative = compiled;
      if (alternative.authors.empty()) alternative.authors = default_authors;
      // Skipping instead of failing lets "-cat OR fox" still answer with the fox hits.
      if (!searchable(alternative)) continue;
      // An in: filter overrides both source switches of the search filter for this alternative,
      // even turning on a source that is switched off there.
      if (alternative.sources ? alternative.sources->audio : filter.speech) {
        WQ_TRY(std::vector<FoundHit> hits, search_transcripts(db, alternative, filter.vod_id, within));
        // Must come before the hits are moved into `found`. It counts this one search's hits, not
        // `found`, where a hit of several alternatives would count repeatedly and put the bound
        // too early.
        bound = earlier_bound(bound, answer_bound(hits));
        std::move(hits.begin(), hits.end(), std::back_inserter(found));
      }
      if (alternative.sources ? alternative.sources->chat : filter.chat) {
        WQ_TRY(std::vector<FoundHit> hits, search_chat(db, alternative, filter.vod_id, bound));
        std::move(hits.begin(), hits.end(), std::back_inserter(found));
      }
      // Set even if both sources are switched off, so that case gives an empty answer and not the
      // message about exclusions.
      searched = true;
    }
    return {};
  }));
  // An empty query has no exclusions either and passes through to an empty answer without an
  // error.
  if (!searched && excludes) {
    answer.query.error = std::string(ONLY_EXCLUDES_MESSAGE);
    return answer;
  }

  std::vector<FoundHit> merged = merge_hits(std::move(found));
  std::stable_sort(merged.begin(), merged.end(), hit_order_less);
  // Counted after merging: 500 distinct hits are a complete answer, 501 are cut to 500 and marked
  // truncated.
  answer.truncated = merged.size() > ANSWER_HIT_LIMIT;
  const size_t kept = std::min(merged.size(), ANSWER_HIT_LIMIT);
  // Text parts are built for the kept hits alone, after the cut.
  for (size_t i = 0; i < kept; ++i) answer.hits.push_back(build_hit(merged[i]));
  return answer;
}

// ordered_json writes keys in the order they are first assigned, so the order of these statements
// is part of the output format.
nlohmann::ordered_json search_answer_json(const SearchAnswer& answer) {
  nlohmann::ordered_json hits = nlohmann::ordered_json::array();
  for (const SearchHit& hit : answer.hits) {
    nlohmann::ordered_json parts = nlohmann::ordered_json::array();
    for (const HitPart& part : hit.parts) {
      nlohmann::ordered_json json = nlohmann::ordered_json::object();
      json["text"] = part.text;
      json["hit"] = part.hit;
      parts.push_back(std::move(json));
    }
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["vod_id"] = hit.vod_id;
    json["source"] = hit.source == HitSource::speech ? "speech" : "chat";
    json["id"] = hit.id;
    json["time"] = number_or_null(hit.time);
    json["end"] = number_or_null(hit.end);
    json["lines"] = hit.lines;
    json["parts"] = std::move(parts);
    json["author"] = optional_json(hit.author);
    json["color"] = optional_json(hit.color);
    hits.push_back(std::move(json));
  }
  const QueryInfo& info = answer.query;
  nlohmann::ordered_json query = nlohmann::ordered_json::object();
  query["tree"] = info.tree ? query_node_json(*info.tree) : nlohmann::ordered_json(nullptr);
  query["within"] = number_or_null(info.within);
  query["from"] = optional_json(info.from);
  if (info.sources) {
    nlohmann::ordered_json sources = nlohmann::ordered_json::object();
    sources["audio"] = info.sources->audio;
    sources["chat"] = info.sources->chat;
    query["sources"] = std::move(sources);
  } else {
    // Null says that the query named no source, which a reader can tell apart from an object with
    // both flags false.
    query["sources"] = nullptr;
  }
  query["after"] = number_or_null(info.after);
  query["before"] = number_or_null(info.before);
  query["error"] = optional_json(info.error);
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["hits"] = std::move(hits);
  json["truncated"] = answer.truncated;
  json["query"] = std::move(query);
  return json;
}

}  // namespace wq
