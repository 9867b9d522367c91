#pragma once
// What both searches of a query report (FoundHit), the one order of hits, and
// the VODs a search covers (its scope) in library order.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/base/error.h"
#include "core/store/library_db.h"
#include "core/transcripts/word.h"

namespace wq {

enum class HitSource { speech, chat };

// One line a hit shows: a transcript segment or a chat message.
struct HitLine {
  int64_t id = 0;
  std::vector<Word> words;
  bool operator==(const HitLine&) const = default;
};

// (line index, word index) of a matched word.
using MarkedWords = std::set<std::pair<size_t, size_t>>;

struct FoundHit {
  std::vector<HitLine> lines;  // never empty; one line for chat
  std::optional<std::string> author;
  std::optional<std::string> color;
  MarkedWords marked;
  int64_t position = 0;  // the VOD's place in the library order
  int64_t vod_id = 0;
  double start = 0;
  double end = 0;
  HitSource source = HitSource::speech;
};

// Hit order: library position ascending, then VOD id descending, then start
// ascending (IEEE 754 total order). Sort with a stable sort.
bool hit_order_less(const FoundHit& a, const FoundHit& b);

// A place in hit order: the key of one hit. A search that knows enough hits
// up to it for a whole answer need not look for hits after it.
struct HitBound {
  int64_t position = 0;
  int64_t vod_id = 0;
  double start = 0;
};

// Whether a hit of the VOD at library place `position` that starts at
// `start` comes after the bound in hit order; a later hit of the same VOD
// starts later still in any walk in time order.
bool after_bound(const HitBound& bound, int64_t position, int64_t vod_id, double start);

// Whether every hit of the VOD comes after the bound.
bool vod_after_bound(const HitBound& bound, int64_t position, int64_t vod_id);

struct ScopeEntry {
  int64_t vod_id = 0;
  int64_t position = 0;
  bool operator==(const ScopeEntry&) const = default;
};

// The VODs in the library order that a search covers: one VOD or all, and
// when channel names are given only VODs of those channels (ASCII letter case
// ignored).
Result<std::vector<ScopeEntry>> list_scope_vods(LibraryDb& db, std::optional<int64_t> vod_id,
                                                const std::vector<std::string>& channels);

// "?2, ?3, ?4" for first 2, count 3.
std::string sql_placeholders(int first, size_t count);

// The most negative and the largest finite doubles: open time bounds.
constexpr double LOWEST_TIME = -1.7976931348623157e308;
constexpr double HIGHEST_TIME = 1.7976931348623157e308;

}  // namespace wq
