#include "core/search/transcript_search.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <tuple>
#include <unordered_map>

#include "core/base/fold_text.h"
#include "core/chat/chat_rows.h"
#include "core/search/confirmation.h"
#include "core/search/match_rowids.h"
#include "core/search/segment_window.h"
#include "core/store/row_reader.h"
#include "core/transcripts/words_json.h"

namespace wq {
namespace {

constexpr size_t HIT_LIMIT = 500;

std::string term_key(const PhrasePattern& phrase, size_t word) {
  const bool prefix = phrase.prefix && word + 1 == phrase.words.size();
  return phrase.words[word] + (prefix ? "*" : "");
}

// The full-text expressions of an alternative's one required phrase: the
// whole phrase within a line, and any of its tails (all but its first 1, 2, …
// words) at the start of a line, where an occurrence begun on an earlier line
// ends. A last word that is a prefix longer than the index's own prefix
// entries becomes each of the words it begins (see match_rowids.h). None for
// several phrases, one word, or such a prefix of too many words.
struct PhraseExpressions {
  std::string inside, tails;
};
Result<std::optional<PhraseExpressions>> phrase_expressions(LibraryDb& db,
                                                            const QueryAlternative& alternative) {
  if (alternative.required.size() != 1) return std::optional<PhraseExpressions>();
  const PhrasePattern& phrase = alternative.required.front();
  if (phrase.words.size() < 2) return std::optional<PhraseExpressions>();
  // Each phrase ends with one of `lasts`, read as a prefix when `prefix`.
  std::vector<std::string> lasts{phrase.words.back()};
  bool prefix = phrase.prefix;
  if (is_merged_prefix(phrase.words.back(), phrase.prefix)) {
    WQ_TRY(auto words, words_beginning(db, "segment_words", phrase.words.back()));
    if (!words || words->empty()) return std::optional<PhraseExpressions>();
    lasts = std::move(*words);
    prefix = false;
  }
  // Folded words hold only letters and digits, so the quotes cannot be broken.
  const auto quoted = [&](size_t from, const std::string& last) {
    std::string text = "\"";
    for (size_t w = from; w + 1 < phrase.words.size(); ++w) text += phrase.words[w] + " ";
    return text + last + "\"" + (prefix ? "*" : "");
  };
  PhraseExpressions expressions;
  for (const std::string& last : lasts) {
    expressions.inside += (expressions.inside.empty() ? "" : " OR ") + quoted(0, last);
    for (size_t from = 1; from < phrase.words.size(); ++from)
      expressions.tails += (expressions.tails.empty() ? "^" : " OR ^") + quoted(from, last);
  }
  return std::optional(std::move(expressions));
}

// Sorted segment ids per term key of the required words other than the one
// every candidate holds (`held_key`), for the VOD being walked: the index
// gives them in rowid order, and a sorted list holds many ids without a node
// for each. A word is read from the VOD's own part of the index when the walk
// enters the VOD, so a common word costs no more than its rows in the VODs
// the search visits; a long prefix, which the index answers only by merging
// whole row lists, is read once for the whole scope.
class RowSets {
 public:
  // `phrase_filter`: the one required phrase's expressions when candidates
  // may lack it, so that the lines holding it are read to reject them early.
  // `word_sets`: whether the required words' row sets are read at all.
  RowSets(const QueryAlternative& alternative, std::string held_key, std::pair<int64_t, int64_t> bounds,
          std::optional<PhraseExpressions> phrase_filter, bool word_sets = true)
      : alternative_(alternative),
        held_key_(std::move(held_key)),
        bounds_(bounds),
        phrase_filter_(std::move(phrase_filter)),
        word_sets_(word_sets) {}

  // `range`: the VOD's row-id range when the caller has read it already.
  Result<void> enter_vod(LibraryDb& db, int64_t vod_id, std::optional<std::pair<int64_t, int64_t>> range) {
    if (vod_id_ == vod_id) return {};
    vod_id_ = vod_id;
    vod_sets_.clear();
    for (const PhrasePattern& phrase : alternative_.required) {
      for (size_t w = 0; w < phrase.words.size() && word_sets_; ++w) {
        const std::string key = term_key(phrase, w);
        if (key == held_key_ || vod_sets_.contains(key) || scope_sets_.contains(key)) continue;
        if (!terms_.contains(key)) {
          WQ_TRY(terms_[key], index_term(db, "segment_words", phrase.words[w], key.ends_with('*')));
        }
        const IndexTerm& term = terms_.at(key);
        if (term.empty) {
          vod_sets_[key];
        } else if (term.merged) {
          WQ_TRY(scope_sets_[key], match_rowids(db, "segments_fts", term.expression, bounds_));
        } else {
          if (!range) {
            WQ_TRY(range, vod_rowid_range(db, "segments", vod_id));
          }
          WQ_TRY(vod_sets_[key], match_rowids(db, "segments_fts", term.expression, *range));
        }
      }
    }
    excluded_lines_.reset();
    if (const auto words = excluded_words()) {
      if (!range) {
        WQ_TRY(range, vod_rowid_range(db, "segments", vod_id));
      }
      WQ_TRY(excluded_lines_, MatchCursor::open(db, "segments_fts", any_word_expression(*words), *range));
    }
    if (const auto& expressions = phrase_filter_) {
      if (!range) {
        WQ_TRY(range, vod_rowid_range(db, "segments", vod_id));
      }
      WQ_TRY(phrase_inside_, match_rowids(db, "segments_fts", expressions->inside, *range));
      auto statement = db.conn.prepare_cached(
          "SELECT s.id, s.start FROM segments_fts f CROSS JOIN segments s ON s.id = f.rowid\n"
          "             WHERE segments_fts MATCH ?1 AND f.rowid BETWEEN ?2 AND ?3 AND s.vod_id = ?4");
      if (!statement) return fail(std::move(statement.error()));
      WQ_CHECK(statement->bind_all(expressions->tails, range->first, range->second, vod_id));
      WQ_TRY(phrase_end_starts_,
             collect_rows(*statement, [](const RowReader& read) -> Result<std::pair<double, int64_t>> {
               WQ_TRY(const int64_t id, read.int64(0));
               WQ_TRY(const double start, read.number(1));
               return std::pair(start, id);
             }));
      std::sort(phrase_end_starts_.begin(), phrase_end_starts_.end());
      phrase_ends_.clear();
      for (const auto& [start, id] : phrase_end_starts_) phrase_ends_.push_back(id);
      std::sort(phrase_ends_.begin(), phrase_ends_.end());
    }
    return {};
  }

  // With one required phrase of several words, whether a candidate can hold
  // an occurrence of it: the index knows the lines that hold the whole phrase
  // and those that begin with one of its tails (where an occurrence that
  // started on an earlier line ends). An occurrence through the candidate
  // ends in the candidate or on one of the next lines, as many as the phrase
  // has words after the first; a candidate with none of these is no hit, and
  // its words are never read.
  // The same, told before the candidate's neighbourhood is read: a line
  // where such an occurrence ends starts within [start, end + within].
  bool phrase_possible(int64_t id, double start, double end, double within) const {
    if (!phrase_inside_ || std::binary_search(phrase_inside_->begin(), phrase_inside_->end(), id))
      return true;
    const auto next = std::lower_bound(phrase_end_starts_.begin(), phrase_end_starts_.end(),
                                       std::pair(start, std::numeric_limits<int64_t>::min()));
    return next != phrase_end_starts_.end() && next->first <= end + within;
  }

  bool phrase_possible(const SegmentWindow& window, const std::vector<size_t>& lettered, size_t g) const {
    if (!phrase_inside_) return true;
    const auto holds = [](const std::vector<int64_t>& ids, int64_t id) {
      return std::binary_search(ids.begin(), ids.end(), id);
    };
    if (holds(*phrase_inside_, window.segments[lettered[g]].id)) return true;
    const size_t words = alternative_.required.front().words.size();
    for (size_t i = g; i < std::min(lettered.size(), g + words); ++i)
      if (holds(phrase_ends_, window.segments[lettered[i]].id)) return true;
    return false;
  }

  // The sorted ids of the VOD's lines holding an excluded word, when every
  // excluded phrase is one word: only these lines can veto a hit, so only
  // their words need reading.
  // Read from the index only as far as they are asked about.
  std::optional<MatchCursor>& excluded_lines() { return excluded_lines_; }

  // Whether no key has a row set (so `find` gives none for every key).
  bool none() const { return vod_sets_.empty() && scope_sets_.empty(); }

  // The ids of the key's rows; none for the held word (every candidate holds it).
  const std::vector<int64_t>* find(const std::string& key) const {
    if (const auto set = vod_sets_.find(key); set != vod_sets_.end()) return &set->second;
    if (const auto set = scope_sets_.find(key); set != scope_sets_.end()) return &set->second;
    return nullptr;
  }

 private:
  const QueryAlternative& alternative_;
  std::string held_key_;
  std::pair<int64_t, int64_t> bounds_;
  std::optional<PhraseExpressions> phrase_filter_;
  bool word_sets_;
  std::optional<int64_t> vod_id_;
  std::map<std::string, std::vector<int64_t>> vod_sets_, scope_sets_;
  std::map<std::string, IndexTerm> terms_;
  std::optional<std::vector<int64_t>> phrase_inside_;
  std::optional<MatchCursor> excluded_lines_;
  std::vector<int64_t> phrase_ends_;                           // sorted ids
  std::vector<std::pair<double, int64_t>> phrase_end_starts_;  // (start, id) sorted

  // The excluded words when every excluded phrase is one word. An excluded
  // phrase of several words can run across lines, so reading only some of
  // the lines' words could join two of its words across a line between them.
  std::optional<std::vector<std::string>> excluded_words() const {
    if (alternative_.excluded.empty()) return std::nullopt;
    std::vector<std::string> words;
    for (const PhrasePattern& phrase : alternative_.excluded) {
      if (phrase.words.size() != 1 || phrase.prefix) return std::nullopt;
      words.push_back(phrase.words.front());
    }
    return words;
  }
};

// Whether some word of the phrase has a row set holding none of the lines.
bool piece_absent_from(const PhrasePattern& phrase, const std::vector<int64_t>& ids,
                       const RowSets& row_sets) {
  for (size_t w = 0; w < phrase.words.size(); ++w) {
    const std::vector<int64_t>* set = row_sets.find(term_key(phrase, w));
    if (!set) continue;
    const bool present = std::any_of(
        ids.begin(), ids.end(), [&](int64_t id) { return std::binary_search(set->begin(), set->end(), id); });
    if (!present) return true;
  }
  return false;
}

// The same for the window's segments.
bool piece_absent(const PhrasePattern& phrase, const SegmentWindow& window,
                  const std::vector<size_t>& segments, const RowSets& row_sets) {
  // With one required word, the one every candidate holds, no word has a
  // row set and the ids need no gathering.
  if (row_sets.none()) return false;
  std::vector<int64_t> ids;
  ids.reserve(segments.size());
  for (const size_t s : segments) ids.push_back(window.segments[s].id);
  return piece_absent_from(phrase, ids, row_sets);
}

// A line's text and words columns as read, failures kept until the line is
// taken: a line read ahead of need fails a search only where it would have
// been read on its own.
struct LineColumns {
  Result<std::string> text, words;
};

LineColumns read_columns(const RowReader& read, int first) {
  return {read.text(first), read.text_checked_by_reader(first + 1)};
}

Result<void> step_into(sql::Statement& statement, bool& has_row) {
  auto row = statement.step();
  if (!row) return fail(std::move(row.error()));
  has_row = *row;
  return {};
}

Result<std::vector<FoundHit>> list_segments(LibraryDb& db, const QueryAlternative& alternative,
                                            const std::vector<ScopeEntry>& scope, double within) {
  auto statement = db.conn.prepare(
      "SELECT id, start, end, text, words FROM segments WHERE vod_id = ?1 AND start >= ?2 AND start < ?3\n"
      "             ORDER BY start, id");
  if (!statement) return fail(std::move(statement.error()));
  const RowReader read(*statement);
  std::vector<FoundHit> hits;
  for (const ScopeEntry& entry : scope) {
    SegmentWindow window(entry.vod_id, entry.position);
    statement->reset();
    WQ_CHECK(statement->bind_all(entry.vod_id, alternative.after.value_or(LOWEST_TIME),
                                 alternative.before.value_or(HIGHEST_TIME)));
    for (bool has_row = false;;) {
      WQ_CHECK(step_into(*statement, has_row));
      if (!has_row) break;
      WQ_TRY(const int64_t id, read.int64(0));
      WQ_TRY(const double start, read.number(1));
      WQ_TRY(const double end, read.number(2));
      WQ_TRY(std::string text, read.text(3));
      WQ_TRY(std::string words, read.text_checked_by_reader(4));
      LoadedSegment segment = new_loaded_segment(id, start, end, std::move(text), std::move(words));
      WQ_CHECK(load_segment_words(segment, db));
      timed_words(segment);
      const double first = segment.words.empty() ? start : segment.words.front().start;
      const double last = segment.words.empty() ? end : segment.words.back().end;
      if (!alternative.excluded.empty()) {
        WQ_CHECK(load_window(window, db, start - within, end + within));
        WQ_CHECK(load_window_words(window, db, start - within, end + within));
        if (excluded_near(window, alternative.excluded, first, last, within)) continue;
      }
      FoundHit hit;
      hit.lines.push_back({id, std::move(segment.words)});
      hit.position = entry.position;
      hit.vod_id = entry.vod_id;
      hit.start = first;
      hit.end = last;
      hits.push_back(std::move(hit));
      if (hits.size() > HIT_LIMIT) return hits;
    }
  }
  return hits;
}

// Counting a word's rows stops here: above it, a word is "common" and the
// walk in library order reads only as many of its rows as the hits need.
constexpr int64_t COUNT_CAP = 5000;

Result<int64_t> count_up_to_cap(LibraryDb& db, const std::string& expression,
                                std::pair<int64_t, int64_t> bounds);

// How many segments match the term, counted up to COUNT_CAP + 1. The count
// is kept while the library stays as it is: a phrase of common words costs
// two such counts of thousands of rows each, a good share of its search, and
// a search is asked again and again as its words are typed and its answer
// paged through.
Result<int64_t> capped_count(LibraryDb& db, const std::string& expression,
                             std::pair<int64_t, int64_t> bounds) {
  std::string key = "segments capped " + std::to_string(bounds.first) + " " + std::to_string(bounds.second) +
                    " " + expression;
  WQ_TRY(const std::optional<int64_t> kept, db.conn.kept_number(key));
  if (kept) return *kept;
  WQ_TRY(const int64_t count, count_up_to_cap(db, expression, bounds));
  db.conn.keep_number(std::move(key), count);
  return count;
}

Result<int64_t> count_up_to_cap(LibraryDb& db, const std::string& expression,
                                std::pair<int64_t, int64_t> bounds) {
  // Whether a row lies past the cap, passing over the rows before it
  // without counting them: most words asked about this way are common.
  auto past = db.conn.prepare_cached(
      "SELECT 1 FROM segments_fts WHERE segments_fts MATCH ?1 AND rowid BETWEEN ?2 AND ?3 LIMIT 1 OFFSET ?4");
  if (!past) return fail(std::move(past.error()));
  WQ_CHECK(past->bind_all(expression, bounds.first, bounds.second, COUNT_CAP));
  bool has_row = false;
  WQ_CHECK(step_into(*past, has_row));
  past->reset();
  if (has_row) return COUNT_CAP + 1;
  auto statement = db.conn.prepare_cached(
      "SELECT count(*) FROM (SELECT 1 FROM segments_fts WHERE segments_fts MATCH ?1 AND rowid BETWEEN ?2 AND "
      "?3 LIMIT ?4)");
  if (!statement) return fail(std::move(statement.error()));
  WQ_CHECK(statement->bind_all(expression, bounds.first, bounds.second, COUNT_CAP + 1));
  WQ_CHECK(step_into(*statement, has_row));
  return has_row ? statement->column_int64(0) : 0;
}

// The exact words of the required phrases (all but a phrase's prefix word),
// in query order, each once.
std::vector<std::string> exact_words(const QueryAlternative& alternative) {
  std::vector<std::string> exact;
  for (const PhrasePattern& phrase : alternative.required)
    for (size_t w = 0; w < phrase.words.size(); ++w)
      if (!(phrase.prefix && w + 1 == phrase.words.size()) &&
          std::ranges::find(exact, phrase.words[w]) == exact.end())
        exact.push_back(phrase.words[w]);
  return exact;
}

// Of words all in more than COUNT_CAP lines, the one in the fewest lines of
// the whole library, the first among equal counts. The index's word list
// tells the counts, reading each word's whole row list.
Result<AnchorTerm> rarest_common_word(LibraryDb& db, const std::vector<std::string>& words) {
  auto statement = db.conn.prepare_cached("SELECT doc FROM segments_vocab WHERE term = ?1");
  if (!statement) return fail(std::move(statement.error()));
  std::optional<size_t> rarest;
  int64_t fewest = 0;
  for (size_t i = 0; i < words.size(); ++i) {
    statement->reset();
    WQ_CHECK(statement->bind_all(words[i]));
    bool has_row = false;
    WQ_CHECK(step_into(*statement, has_row));
    const int64_t count = has_row ? statement->column_int64(0) : 0;
    if (!rarest || count < fewest) {
      rarest = i;
      fewest = count;
    }
  }
  return AnchorTerm{words[*rarest], false};
}

// The anchor: the exact word in the fewest lines of the whole library, the
// first in the query among equal counts; the first phrase's word as a prefix
// when no word is exact. Confirmation looks within `within` seconds of the
// anchor's word, so which word anchors can decide what is found; the rule
// does not bend for speed. Counts stop at COUNT_CAP, which tells the rarest
// exactly whenever one word is below it. When every word is above it,
// `settled` is false and the first word stands in, unless `settle_common`
// asks for the full counts at once.
struct AnchorChoice {
  AnchorTerm term;
  bool settled = true;
  // The exact anchor's capped count over the whole library, when it was read.
  std::optional<int64_t> library_count;
};
Result<std::optional<AnchorChoice>> choose_anchor(LibraryDb& db, const QueryAlternative& alternative,
                                                  bool settle_common) {
  const std::vector<std::string> exact = exact_words(alternative);
  if (exact.empty())
    return AnchorChoice{{alternative.required.front().words.front(), true}, true, std::nullopt};
  // One word anchors whatever its count; a word in no line finds no candidate.
  if (exact.size() == 1) return AnchorChoice{{exact.front(), false}, true, std::nullopt};

  WQ_TRY(const auto library, vod_rowid_range(db, "segments", std::nullopt));
  std::vector<int64_t> counts;
  for (const std::string& term : exact) {
    WQ_TRY(const int64_t count, capped_count(db, full_text_term(term, false), library));
    if (count == 0) return std::optional<AnchorChoice>();
    counts.push_back(count);
  }
  const auto fewest = std::ranges::min_element(counts);  // the first of equal counts
  if (*fewest <= COUNT_CAP)
    return AnchorChoice{{exact[static_cast<size_t>(fewest - counts.begin())], false}, true, *fewest};
  // Every count stopped above COUNT_CAP.
  if (!settle_common) return AnchorChoice{{exact.front(), false}, false, counts.front()};
  WQ_TRY(AnchorTerm rarest, rarest_common_word(db, exact));
  return AnchorChoice{std::move(rarest), true, *fewest};
}

// Whether an occurrence of the phrase may run onto the line from the lines
// before it (the line begins with one of the phrase's words after its
// first) and on to the lines after it (it ends with one before its last).
// The line's words must be loaded.
std::pair<bool, bool> runs_over(const LoadedSegment& line, const PhrasePattern& phrase) {
  const std::vector<SegmentToken>& tokens = line.tokens;
  const auto is_word = [&](const SegmentToken& token, size_t from, size_t to) {
    for (size_t w = from; w < to; ++w)
      if (token_matches(token.text, phrase.words[w], phrase.prefix && w + 1 == phrase.words.size()))
        return true;
    return false;
  };
  if (tokens.empty()) return {false, false};
  return {is_word(tokens.front(), 1, phrase.words.size()),
          is_word(tokens.back(), 0, phrase.words.size() - 1)};
}

// runs_over's second half for a line whose words are not loaded, told from
// its last written word alone: whether its last token is one of the
// phrase's words before its last. None when the words must be read: a words
// column in another form, without words, or whose last word holds no token.
std::optional<bool> ends_with_early_word(std::string_view words_json, const PhrasePattern& phrase) {
  const std::optional<std::string_view> last = last_written_word(words_json);
  if (!last) return std::nullopt;
  std::string token;
  bool any = false;
  fold_text_spans_to(*last, [&](std::string_view folded, size_t, size_t) {
    token.assign(folded);
    any = true;
  });
  if (!any) return std::nullopt;
  for (size_t w = 0; w + 1 < phrase.words.size(); ++w)
    if (token_matches(token, phrase.words[w], false)) return true;
  return false;
}

std::optional<bool> ends_with_early_word(const LoadedSegment& line, const PhrasePattern& phrase) {
  if (line.words_loaded() || !line.words_json) return std::nullopt;
  return ends_with_early_word(*line.words_json, phrase);
}

// Whether some word of the phrase but its last is in none of the texts, as
// the index, made of the texts' folded tokens, would tell from the word's
// row set (which the walk along a phrase's ends does not read). The last
// word, which every line the walk takes holds, is not asked for.
bool early_word_absent(const PhrasePattern& phrase, const std::vector<std::string>& texts) {
  std::vector<std::string> tokens;
  for (const std::string& text : texts)
    fold_text_spans_to(text, [&](std::string_view folded, size_t, size_t) { tokens.emplace_back(folded); });
  const std::string held = term_key(phrase, phrase.words.size() - 1);
  for (size_t w = 0; w + 1 < phrase.words.size(); ++w)
    if (term_key(phrase, w) != held && std::ranges::find(tokens, phrase.words[w]) == tokens.end())
      return true;
  return false;
}

// Whether two occurrences of the phrase can share words: some of its last
// words can be read as its first ones ("ha ha", "no way no"). A prefix word
// may be read as any word it begins or that begins it.
bool may_overlap(const PhrasePattern& phrase) {
  const size_t n = phrase.words.size();
  const auto same = [&](size_t i, size_t k) {
    const std::string &a = phrase.words[i], &b = phrase.words[k];
    const bool prefix = phrase.prefix && (i + 1 == n || k + 1 == n);
    return a == b || (prefix && (a.starts_with(b) || b.starts_with(a)));
  };
  for (size_t shift = 1; shift < n; ++shift) {
    bool all = true;
    for (size_t i = 0; i + shift < n && all; ++i) all = same(shift + i, i);
    if (all) return true;
  }
  return false;
}

// Whether the one phrase's occurrences on the window's lines [first, end)
// are found the same from any of its words: none is longer than `within`
// (so every one lies within `within` of each of its words), and none
// overlaps another (so each word belongs to one occurrence only).
bool found_from_any_word(const SegmentWindow& window, size_t first, size_t end, const PhrasePattern& phrase,
                         double within) {
  TokenList tokens;
  for (size_t s = first; s < end; ++s)
    for (size_t t = 0; t < window.segments[s].tokens.size(); ++t) tokens.push_back({s, t});
  const std::vector<PhraseMatch> matches = match_phrase_tokens(window, tokens, phrase);
  for (size_t i = 0; i < matches.size(); ++i) {
    const auto [start, finish] = token_range_span(window, tokens, matches[i]);
    if (finish - start > within) return false;
    if (i > 0 && matches[i].begin < matches[i - 1].end) return false;
  }
  return true;
}

// Whether the phrase could hold the anchor: one of its words is the anchor
// term, or its prefix word begins the (exact) anchor.
bool phrase_holds_anchor(const PhrasePattern& phrase, const AnchorTerm& anchor,
                         const std::string& anchor_key) {
  for (size_t w = 0; w < phrase.words.size(); ++w) {
    if (term_key(phrase, w) == anchor_key) return true;
    const bool prefix_word = phrase.prefix && w + 1 == phrase.words.size();
    if (!anchor.prefix && prefix_word && anchor.text.starts_with(phrase.words[w])) return true;
  }
  return false;
}

std::vector<size_t> slice(const std::vector<size_t>& list, size_t from, size_t to) {
  return std::vector<size_t>(list.begin() + static_cast<std::ptrdiff_t>(from),
                             list.begin() + static_cast<std::ptrdiff_t>(to));
}

std::optional<size_t> find_segment(const SegmentWindow& window, size_t from, size_t to, int64_t id) {
  for (size_t i = to; i > from; --i)
    if (window.segments[i - 1].id == id) return i - 1;
  return std::nullopt;
}

class CandidateSearch {
 public:
  // `phrase_ends`: the candidates are the lines where the one required
  // phrase may end rather than the lines holding the anchor's word; then
  // `settle`, when given, tells the anchor that `anchor` stands in for, read
  // once an occurrence is not found the same from every word.
  CandidateSearch(LibraryDb& db, const QueryAlternative& alternative, double within, AnchorTerm anchor,
                  std::function<Result<AnchorTerm>()> settle, bool phrase_ends, RowSets row_sets,
                  std::unordered_map<int64_t, int64_t> positions)
      : db_(db),
        alternative_(alternative),
        within_(within),
        phrase_ends_(phrase_ends),
        settle_(std::move(settle)),
        anchor_(std::move(anchor)),
        anchor_key_(anchor_.text + (anchor_.prefix ? "*" : "")),
        row_sets_(std::move(row_sets)),
        positions_(std::move(positions)) {}

  // Whether a candidate's text and words are best read with its times
  // (take's `columns`): along a phrase's ends, each candidate taken reads them.
  bool takes_columns() const { return phrase_ends_ && alternative_.excluded.empty(); }

  // Whether the candidate's text and words are best read with its times:
  // those of a line holding the whole phrase, which each such line taken
  // needs. Most other lines are ruled out by the line before them first.
  bool takes_columns_of(int64_t id) const {
    return takes_columns() &&
           (!phrase_inside_ || std::binary_search(phrase_inside_->begin(), phrase_inside_->end(), id));
  }

  // One candidate row, with its text and words columns as read when the
  // caller read them; false once the search has enough hits.
  Result<bool> take(int64_t id, int64_t vod_id, double start, double end, LineColumns* columns = nullptr) {
    const auto position = positions_.find(vod_id);
    if (position == positions_.end()) return true;
    WQ_TRY(const bool more, arrive(vod_id, position->second, start));
    if (!more) return false;
    if (!row_sets_.phrase_possible(id, start, end, within_)) return true;
    if (phrase_ends_ && alternative_.excluded.empty()) {
      WQ_CHECK(take_phrase_end(id, start, end, columns));
      if (!horizon_ && pending_.size() + output_.size() > HIT_LIMIT) horizon_ = end + within_;
      return true;
    }
    SegmentWindow& window = *window_;
    double from = start - within_;
    const double to = end + within_;
    // Where a phrase ends, the lines up to twice `within` back may be needed
    // (below); the window only ever grows forward, so they are loaded now.
    WQ_CHECK(load_window(window, db_, phrase_ends_ ? start - 2 * within_ : from, to));
    size_t first = 0, stop = 0, g = 0;
    std::vector<size_t>& lettered = lettered_;
    // The lines overlapping [from, to], those with words in `lettered`, and
    // the candidate's place among them; false when it isn't one of them.
    const auto gather = [&] {
      std::tie(first, stop) = overlapping_segments(window, from, to);
      const auto candidate = find_segment(window, first, stop, id);
      if (!candidate) return false;
      lettered.clear();
      for (size_t s = first; s < stop; ++s)
        if (window.segments[s].alphanumeric) lettered.push_back(s);
      const auto at = std::find(lettered.begin(), lettered.end(), *candidate);
      g = static_cast<size_t>(at - lettered.begin());
      return at != lettered.end();
    };
    if (!gather()) return true;
    if (phrase_ends_) {
      // An occurrence ending on the candidate that began on earlier lines
      // holds the lettered lines just before it, one for each word after
      // its first at most; its anchor word there looks back `within` from
      // itself, and where occurrences overlap, such a word may belong to one
      // that begins as far again before it. The window usually holds those
      // lines already; else it reaches back twice `within`, which holds all
      // an occurrence that can be found needs.
      const PhrasePattern& phrase = alternative_.required.front();
      WQ_CHECK(load_segments_words(window, db_, lettered[g], lettered[g] + 1));
      const size_t back = (phrase.words.size() - 1) * (may_overlap(phrase) ? 2 : 1);
      if (runs_over(window.segments[lettered[g]], phrase).first && g < back) {
        from = start - 2 * within_;
        if (!gather()) return true;
      }
    }
    for (const PhrasePattern& phrase : alternative_.required)
      if (piece_absent(phrase, window, lettered, row_sets_)) return true;
    if (!row_sets_.phrase_possible(window, lettered, g)) return true;
    auto near = [&](size_t n) {
      return std::pair(g >= n - 1 ? g - (n - 1) : 0, std::min(lettered.size(), g + n));
    };
    const bool anchored = std::any_of(
        alternative_.required.begin(), alternative_.required.end(), [&](const PhrasePattern& phrase) {
          if (!phrase_holds_anchor(phrase, anchor_, anchor_key_)) return false;
          if (row_sets_.none()) return true;
          const auto [a, b] = near(phrase.words.size());
          return !piece_absent(phrase, window, slice(lettered, a, b), row_sets_);
        });
    if (!anchored) return true;
    size_t r0 = first, r1 = stop;
    // The lines whose anchor words are confirmed: the candidate's own, or
    // where the phrase ends, every line an occurrence ending there holds.
    size_t anchors_from = g;
    if (alternative_.required.size() == 1) {
      // An occurrence of the one phrase reaches the lines before the
      // candidate only when the candidate begins with one of the phrase's
      // words after its first, and the lines after it only when it ends with
      // one before its last: the candidate's words tell which to read.
      const PhrasePattern& phrase = alternative_.required.front();
      const auto [a, b] = near(phrase.words.size());
      const size_t line = lettered[g];
      WQ_CHECK(load_segments_words(window, db_, line, line + 1));
      const auto [before, after] = runs_over(window.segments[line], phrase);
      r0 = before ? lettered[a] : line;
      r1 = after ? lettered[b - 1] + 1 : line + 1;
      if (phrase_ends_ && before) {
        anchors_from = a;
        // Where occurrences can overlap, an anchor word on those lines may
        // belong to another that begins as far again before it, which may
        // be the one its confirmation takes.
        const size_t reach = phrase.words.size() - 1;
        if (may_overlap(phrase)) r0 = lettered[a >= reach ? a - reach : 0];
      }
    }
    WQ_CHECK(load_segments_words(window, db_, r0, r1));
    if (!alternative_.excluded.empty()) WQ_CHECK(load_excluded_words(window, from, to));
    // (An anchor waits to be settled only along a phrase's ends.)
    if (settle_ && !found_from_any_word(window, r0, r1, alternative_.required.front(), within_)) {
      WQ_TRY(anchor_, settle_());
      anchor_key_ = anchor_.text + (anchor_.prefix ? "*" : "");
      settle_ = nullptr;
    }
    for (size_t i = anchors_from; i <= g; ++i) {
      const size_t tokens = window.segments[lettered[i]].tokens.size();
      // On an earlier line, an occurrence ending on the candidate holds only
      // its last words.
      const size_t reach = alternative_.required.front().words.size() - 1;
      const size_t from_token = i < g && tokens > reach ? tokens - reach : 0;
      for (HitCandidate& hit :
           confirm_candidate(window, lettered[i], anchor_, alternative_, within_, r0, r1, from_token)) {
        // Each occurrence is taken once, at the line where it ends.
        if (phrase_ends_ && hit.hit.lines.back().id != id) continue;
        if (alternative_.after && hit.hit.start < *alternative_.after) continue;
        if (alternative_.before && !(hit.hit.start < *alternative_.before)) continue;
        pending_.push_back(std::move(hit));
      }
    }
    if (!horizon_ && pending_.size() + output_.size() > HIT_LIMIT) horizon_ = end + within_;
    return true;
  }

  // Whether a candidate's hits depend on its own line alone, so that it can
  // be taken with its text and words as the candidate row carried them and
  // no line around it is read (take_lone_line): one required phrase of one
  // word and nothing excluded, where the tightest choice is the word itself.
  bool takes_lone_lines() const {
    return !phrase_ends_ && alternative_.excluded.empty() && alternative_.required.size() == 1 &&
           alternative_.required.front().words.size() == 1;
  }

  // Whether take would find the line among those overlapping its own
  // neighbourhood whatever else its window holds: a line ending more than
  // `within` before it starts may be found or not depending on the lines
  // read before it.
  bool stands_alone(double start, double end) const {
    return end >= start - within_ && start <= end + within_;
  }

  // A candidate of takes_lone_lines with its columns as read, for a VOD all
  // of whose candidates stand alone: confirmed in a window of its line only,
  // which gives what take gives, without reading its neighbours. False once
  // the search has enough hits.
  Result<bool> take_lone_line(int64_t id, int64_t vod_id, double start, double end, LineColumns& columns) {
    const auto position = positions_.find(vod_id);
    if (position == positions_.end()) return true;
    WQ_TRY(const bool more, arrive(vod_id, position->second, start));
    if (!more) return false;
    if (!columns.text) return fail(std::move(columns.text.error()));
    // A line without letters holds no token (take passes it by unread).
    if (!has_word_character(*columns.text)) return true;
    if (!columns.words) return fail(std::move(columns.words.error()));
    SegmentWindow window(vod_id, position->second);
    window.segments.push_back(new_loaded_segment(id, start, end, *columns.text, std::move(*columns.words)));
    WQ_CHECK(load_segment_words(window.segments.front(), db_));
    for (HitCandidate& hit : confirm_candidate(window, 0, anchor_, alternative_, within_, 0, 1)) keep(hit);
    if (!horizon_ && pending_.size() + output_.size() > HIT_LIMIT) horizon_ = end + within_;
    return true;
  }

  // Whether the candidates of a VOD can be taken along its lines as the
  // window reads them (walk_lines): the window then only ever grows forward
  // from the VOD's first line. Not along a phrase's ends, whose candidates
  // read their own neighbours.
  bool walks_window() const { return !phrase_ends_ && within_ >= 0; }

  // Takes the VOD's lines whose ids are in the sorted [first, last), in
  // (start, id) order, reading its lines into the window as the walk goes:
  // the lines a candidate's confirmation needs are mostly the ones the walk
  // reads next, so each line is read once. False once the search has enough
  // hits.
  // The matches are read from the index only as far as the walk goes.
  Result<bool> walk_lines(int64_t vod_id, MatchCursor& matches) {
    const auto position = positions_.find(vod_id);
    WQ_CHECK(matches.read_count(1));
    if (position == positions_.end() || matches.ids().empty()) return true;
    if (!window_ || window_->vod_id != vod_id) {
      WQ_TRY(const bool more, enter_vod(vod_id, position->second));
      if (!more) return false;
    }
    // Until every match is taken.
    for (size_t i = 0, taken = 0; !(matches.done() && taken == matches.ids().size()); ++i) {
      if (i == window_->segments.size()) {
        WQ_TRY(const bool read, read_next_lines(*window_, db_));
        if (!read) return true;
      }
      WQ_TRY(const bool match, matches.contains(window_->segments[i].id));
      if (!match) continue;
      // Taking a line loads the window from `within` before its start: the
      // window reaches that far first, as a window loaded from past where it
      // reaches is made anew and the walk would lose its place in it.
      while (window_->loaded_to < window_->segments[i].start - within_) {
        WQ_TRY(const bool read, read_next_lines(*window_, db_));
        if (!read) break;
      }
      // Taking a line may read more into the window, so it is copied first.
      const LoadedSegment& line = window_->segments[i];
      const int64_t id = line.id;
      const double start = line.start, end = line.end;
      WQ_TRY(const bool more, take(id, vod_id, start, end));
      if (!more) return false;
      // Whether that was the last match.
      if (++taken == matches.ids().size()) WQ_CHECK(matches.read_count(taken + 1));
    }
    return true;
  }

  // The hits found so far, flushed or pending.
  size_t hits_so_far() const { return output_.size() + pending_.size(); }

  // The row-id range of the VOD whose candidates come next, read by the walk.
  void set_vod_range(int64_t vod_id, std::pair<int64_t, int64_t> range) {
    known_range_.emplace(vod_id, range);
  }

  // Along a phrase's ends, the sorted ids of the next VOD's lines that hold
  // the whole phrase.
  void set_phrase_inside(std::vector<int64_t> ids) { phrase_inside_ = std::move(ids); }

  // The same told of the one line taken next, for a walk that reads which
  // lines hold it only as far as it goes.
  void set_phrase_inside_of(int64_t id, bool holds) {
    if (!phrase_inside_) phrase_inside_.emplace();
    phrase_inside_->clear();
    if (holds) phrase_inside_->push_back(id);
  }

  // Whether a candidate along the phrase's ends (takes_columns) that does
  // not hold the whole phrase surely ends no occurrence, told from the line
  // just before it, read before the candidate's own text and words: take
  // would rule it out there (see take_phrase_end), having read that line
  // alone. The statement's row holds that line's id, start, end, text and words from
  // column `first` on, all null when the candidate is its VOD's first line.
  // False whenever take would read more lines first, or the line's columns
  // fail to read (take then fails there as it would have).
  bool ends_nothing(double start, const sql::Statement& statement, int first) const {
    const PhrasePattern& phrase = alternative_.required.front();
    const RowReader read(statement);
    sqlite3_stmt* row = statement.handle();
    if (sqlite3_column_type(row, first) == SQLITE_NULL) return true;
    const auto line_end = read.number(first + 2);
    const auto text = read.text_view(first + 3);
    // The words as take reads them, whose UTF-8 their parse checks.
    const bool words_text = sqlite3_column_type(row, first + 4) == SQLITE_TEXT;
    if (!read.int64(first) || !read.number(first + 1) || !line_end || !text || !words_text) return false;
    if (*line_end < start - 2 * within_) return true;
    // take reads lines before it until it holds this many with letters.
    const size_t wanted = (phrase.words.size() - 1) * (may_overlap(phrase) ? 2 : 1);
    if (wanted != 1 || !has_word_character(*text)) return false;
    const auto* words = sqlite3_column_text(row, first + 4);
    const std::string_view words_view(words ? reinterpret_cast<const char*>(words) : "",
                                      words ? static_cast<size_t>(sqlite3_column_bytes(row, first + 4)) : 0);
    return ends_with_early_word(words_view, phrase) == false;
  }

  // ends_nothing told from the candidate's row of the lines' edges (see
  // segment_edges.h), the columns has_before, before_end and before_last
  // from `first` on, without reading the line before: none when the row
  // can't tell, and that line must be read.
  std::optional<bool> ends_nothing_by_edge(double start, const sql::Statement& statement, int first) const {
    const PhrasePattern& phrase = alternative_.required.front();
    sqlite3_stmt* row = statement.handle();
    if (sqlite3_column_type(row, first) != SQLITE_INTEGER) return std::nullopt;
    if (sqlite3_column_int64(row, first) == 0) return true;
    if (sqlite3_column_type(row, first + 2) != SQLITE_TEXT) return std::nullopt;
    const auto line_end = RowReader(statement).number(first + 1);
    if (!line_end) return std::nullopt;
    if (*line_end < start - 2 * within_) return true;
    const size_t wanted = (phrase.words.size() - 1) * (may_overlap(phrase) ? 2 : 1);
    const auto* last = reinterpret_cast<const char*>(sqlite3_column_text(row, first + 2));
    const std::string_view token(last ? last : "", static_cast<size_t>(sqlite3_column_bytes(row, first + 2)));
    if (wanted != 1 || token.empty()) return false;
    for (size_t w = 0; w + 1 < phrase.words.size(); ++w)
      if (token_matches(token, phrase.words[w], false)) return false;
    return true;
  }

  std::vector<FoundHit> finish() {
    flush();
    return std::move(output_);
  }

 private:
  // A candidate of the walk along the one phrase's ends, without excluded
  // phrases: only the lines that an occurrence ending on it can reach are
  // read, nearest first, rather than everything within `within` of it. They
  // are the candidate; when it begins with one of the phrase's words after
  // the first, the lettered lines before it that such an occurrence holds
  // (and where occurrences can overlap, as many again, since an anchor word
  // there may belong to an earlier one); and when it ends with one before the
  // last, the lettered lines after it that an occurrence starting on it
  // holds, which may be the tighter choice for its anchor words. These are
  // the lines the confirmation would take out of the whole neighbourhood.
  Result<void> take_phrase_end(int64_t id, double start, double end, LineColumns* columns) {
    const PhrasePattern& phrase = alternative_.required.front();
    const size_t reach = phrase.words.size() - 1;
    // The lines a search considers overlap [start - within, end + within].
    if (end < start - within_) return {};
    bool has_row = false;

    // Nearest first: lines before the candidate, back to where a line ends
    // twice `within` before it starts. Read only when an occurrence may run
    // onto the candidate from them, or when the candidate does not hold the
    // whole phrase, so that the line before must tell first whether one can
    // end here.
    std::vector<LoadedSegment> earlier;
    // The texts of the lettered lines before it that an occurrence ending
    // here can hold.
    std::vector<std::string> ending_texts;
    const auto read_earlier = [&]() -> Result<void> {
      auto backward = db_.conn.prepare_cached(
          "SELECT id, start, end, text, words FROM segments WHERE vod_id = ?1 AND (start, id) < (?2, ?3)\n"
          "             ORDER BY start DESC, id DESC");
      if (!backward) return fail(std::move(backward.error()));
      WQ_CHECK(backward->bind_all(window_->vod_id, start, id));
      const RowReader read_back(*backward);
      for (size_t lettered = 0, wanted = reach * (may_overlap(phrase) ? 2 : 1); lettered < wanted;) {
        WQ_CHECK(step_into(*backward, has_row));
        if (!has_row) break;
        std::string text;
        WQ_TRY(LoadedSegment line, read_line(read_back, &text));
        if (line.end < start - 2 * within_) break;
        if (line.alphanumeric && ++lettered <= reach) ending_texts.push_back(std::move(text));
        earlier.push_back(std::move(line));
      }
      backward->reset();
      return {};
    };
    // Whether the index holds the whole phrase within the candidate, when
    // the walk told which lines do.
    const bool inside = !phrase_inside_ || std::binary_search(phrase_inside_->begin(), phrase_inside_->end(), id);
    if (!inside) {
      WQ_CHECK(read_earlier());
      // Without the whole phrase, the candidate ends only occurrences that
      // run onto it from the line before: that line's last token must be
      // one of the phrase's words before its last. Most such lines end
      // otherwise, which their last written word tells before the
      // candidate's own text and words are read.
      if (earlier.empty()) return {};
      if (ends_with_early_word(earlier.front(), phrase) == false) return {};
    }

    LineColumns read;
    if (!columns) {
      auto own = db_.conn.prepare_cached("SELECT text, words FROM segments WHERE id = ?1 AND vod_id = ?2");
      if (!own) return fail(std::move(own.error()));
      WQ_CHECK(own->bind_all(id, window_->vod_id));
      WQ_CHECK(step_into(*own, has_row));
      if (!has_row) return {};
      read = read_columns(RowReader(*own), 0);
      own->reset();
      columns = &read;
    }
    if (!columns->text) return fail(std::move(columns->text.error()));
    if (!columns->words) return fail(std::move(columns->words.error()));
    LoadedSegment candidate = new_loaded_segment(id, start, end, *columns->text, std::move(*columns->words));
    if (!candidate.alphanumeric) return {};
    if (!inside) {
      // The index rules out what it would have: a word of the phrase that
      // is on none of those lines.
      ending_texts.push_back(std::move(*columns->text));
      if (early_word_absent(phrase, ending_texts)) return {};
      // Where the last written word cannot tell, the line's words are read,
      // and their times only when a confirmation asks for them.
      WQ_CHECK(load_segment_words(earlier.front(), db_, /*leave_times=*/true));
      if (!earlier.front().tokens.empty() && !runs_over(earlier.front(), phrase).second) return {};
    }
    WQ_CHECK(load_segment_words(candidate, db_));
    const auto [before, after] = runs_over(candidate, phrase);
    if (!before) {
      earlier.clear();
    } else if (inside) {
      WQ_CHECK(read_earlier());
    }
    std::vector<LoadedSegment> later;
    // The texts of the lettered lines after it that an occurrence through it
    // can hold.
    std::vector<std::string> later_texts;
    if (after) {
      auto forward = db_.conn.prepare_cached(
          "SELECT id, start, end, text, words FROM segments\n"
          "             WHERE vod_id = ?1 AND (start, id) > (?2, ?3) AND start <= ?4 ORDER BY start, id");
      if (!forward) return fail(std::move(forward.error()));
      WQ_CHECK(forward->bind_all(window_->vod_id, start, id, end + within_));
      const RowReader read_forward(*forward);
      for (size_t lettered = 0; lettered < reach;) {
        WQ_CHECK(step_into(*forward, has_row));
        if (!has_row) break;
        std::string text;
        WQ_TRY(LoadedSegment line, read_line(read_forward, &text));
        if (line.alphanumeric) {
          ++lettered;
          later_texts.push_back(std::move(text));
        }
        later.push_back(std::move(line));
      }
      forward->reset();
    }
    // Without the whole phrase, and with no occurrence running onto it, the
    // candidate holds one only in words its text lacks: the index rules it
    // out as it would have, when a word of the phrase is on neither it nor
    // the lines after it.
    if (!inside && !before) {
      later_texts.push_back(std::move(ending_texts.back()));
      if (early_word_absent(phrase, later_texts)) return {};
    }
    // Lines without letters at either end hold nothing an occurrence needs.
    while (!earlier.empty() && !earlier.back().alphanumeric) earlier.pop_back();
    while (!later.empty() && !later.back().alphanumeric) later.pop_back();

    SegmentWindow window(window_->vod_id, window_->position);
    window.segments.reserve(earlier.size() + 1 + later.size());
    std::move(earlier.rbegin(), earlier.rend(), std::back_inserter(window.segments));
    const size_t line = window.segments.size();
    window.segments.push_back(std::move(candidate));
    std::move(later.begin(), later.end(), std::back_inserter(window.segments));
    chain_line_ends(window, 0);
    std::vector<size_t> lettered;
    for (size_t s = 0; s < window.segments.size(); ++s)
      if (window.segments[s].alphanumeric) lettered.push_back(s);
    const size_t g = static_cast<size_t>(std::ranges::find(lettered, line) - lettered.begin());

    // An occurrence ending on the candidate lies on the lettered lines
    // [a, g]. (No word's row set is read along a phrase's ends.)
    const size_t a = g >= reach ? g - reach : 0;
    if (!phrase_holds_anchor(phrase, anchor_, anchor_key_)) return {};
    const size_t r0 = 0, r1 = window.segments.size();
    WQ_CHECK(load_segments_words(window, db_, r0, r1));
    if (settle_ && !found_from_any_word(window, r0, r1, phrase, within_)) {
      WQ_TRY(anchor_, settle_());
      anchor_key_ = anchor_.text + (anchor_.prefix ? "*" : "");
      settle_ = nullptr;
    }
    for (size_t i = before ? a : g; i <= g; ++i) {
      const size_t tokens = window.segments[lettered[i]].tokens.size();
      // On an earlier line, an occurrence ending on the candidate holds only
      // its last words.
      const size_t from_token = i < g && tokens > reach ? tokens - reach : 0;
      for (HitCandidate& hit :
           confirm_candidate(window, lettered[i], anchor_, alternative_, within_, r0, r1, from_token)) {
        // Each occurrence is taken once, at the line where it ends.
        if (hit.hit.lines.back().id != id) continue;
        if (alternative_.after && hit.hit.start < *alternative_.after) continue;
        if (alternative_.before && !(hit.hit.start < *alternative_.before)) continue;
        pending_.push_back(std::move(hit));
      }
    }
    return {};
  }

  // `text`, when given, receives the line's text.
  static Result<LoadedSegment> read_line(const RowReader& read, std::string* text = nullptr) {
    WQ_TRY(const int64_t id, read.int64(0));
    WQ_TRY(const double start, read.number(1));
    WQ_TRY(const double end, read.number(2));
    WQ_TRY(std::string line_text, read.text(3));
    WQ_TRY(std::string words, read.text_checked_by_reader(4));
    LoadedSegment line = new_loaded_segment(id, start, end, line_text, std::move(words));
    if (text) *text = std::move(line_text);
    return line;
  }

  // Loads the words an excluded phrase could be found in, in the window's
  // lines that overlap [from, to]: those holding an excluded word when the
  // index tells which they are, else all.
  Result<void> load_excluded_words(SegmentWindow& window, double from, double to) {
    auto& lines = row_sets_.excluded_lines();
    if (!lines) return load_window_words(window, db_, from, to);
    const auto [first, end] = overlapping_segments(window, from, to);
    for (size_t s = first; s < end; ++s) {
      if (window.segments[s].words_loaded()) continue;
      WQ_TRY(const bool holds, lines->contains(window.segments[s].id));
      if (holds) WQ_CHECK(load_segment_words(window.segments[s], db_, window.leave_times));
    }
    return {};
  }

  // Moves to the candidate's VOD, or flushes when it starts past the
  // horizon; false once the output holds more than the limit.
  Result<bool> arrive(int64_t vod_id, int64_t position, double start) {
    if (!window_ || window_->vod_id != vod_id) return enter_vod(vod_id, position);
    if (horizon_ && start > *horizon_) {
      if (!flush()) return false;
      horizon_.reset();
    }
    return true;
  }

  // A confirmed hit of the one-line path, kept when it starts within the
  // alternative's bounds.
  void keep(HitCandidate& hit) {
    if (alternative_.after && hit.hit.start < *alternative_.after) return;
    if (alternative_.before && !(hit.hit.start < *alternative_.before)) return;
    pending_.push_back(std::move(hit));
  }

  // Starts the VOD's window, after the hits of the one before are flushed;
  // false when the output then holds more than the limit.
  Result<bool> enter_vod(int64_t vod_id, int64_t position) {
    if (!flush()) return false;
    WQ_CHECK(row_sets_.enter_vod(
        db_, vod_id,
        known_range_ && known_range_->first == vod_id ? std::optional(known_range_->second) : std::nullopt));
    window_.emplace(vod_id, position);
    // Most lines read where there are excluded phrases are read to rule a
    // candidate out, which needs the times of the anchor's and the excluded
    // words only.
    window_->leave_times = !alternative_.excluded.empty();
    flush_state_ = FlushState();
    horizon_.reset();
    return true;
  }

  // False when the output then holds more than the limit.
  bool flush() {
    flush_candidates(pending_, flush_state_, output_);
    return output_.size() <= HIT_LIMIT;
  }

  LibraryDb& db_;
  const QueryAlternative& alternative_;
  double within_;
  bool phrase_ends_;
  std::function<Result<AnchorTerm>()> settle_;
  AnchorTerm anchor_;
  std::string anchor_key_;
  RowSets row_sets_;
  std::unordered_map<int64_t, int64_t> positions_;
  std::optional<SegmentWindow> window_;
  std::vector<HitCandidate> pending_;
  FlushState flush_state_;
  std::vector<FoundHit> output_;
  std::optional<double> horizon_;
  std::vector<size_t> lettered_;  // take's list, kept so that its room outlives a candidate
  std::optional<std::pair<int64_t, std::pair<int64_t, int64_t>>> known_range_;
  std::optional<std::vector<int64_t>> phrase_inside_;
};

// How a VOD's candidates along the phrase's ends are best read, judged on
// the first eighth of its row ids, whose matches the cursors read as either
// way would: along the VOD's time index when the hits likely end in the VOD
// (the walk then stops there) or the candidates are a good share of its
// lines; else looked up by id and sorted.
Result<bool> walks_time_index(MatchCursor& inside, MatchCursor& tails, std::pair<int64_t, int64_t> range,
                              size_t hits_so_far) {
  const int64_t rows = range.second - range.first + 1;
  const int64_t sample = std::max<int64_t>(1, rows / 8);
  const int64_t sample_end = range.first + sample - 1;
  const auto sampled = [&](MatchCursor& cursor) -> Result<int64_t> {
    WQ_CHECK(cursor.contains(sample_end + 1));
    return std::upper_bound(cursor.ids().begin(), cursor.ids().end(), sample_end) - cursor.ids().begin();
  };
  WQ_TRY(const int64_t holding, sampled(inside));
  WQ_TRY(const int64_t beginning, sampled(tails));
  // Estimated over the whole VOD: candidates, and hits (about one for each
  // line holding the whole phrase).
  const double share = static_cast<double>(rows) / static_cast<double>(sample);
  const double candidates = static_cast<double>(holding + beginning) * share;
  const double hits = static_cast<double>(holding) * share;
  const double wanted =
      static_cast<double>(HIT_LIMIT + 1) - static_cast<double>(std::min(hits_so_far, HIT_LIMIT + 1));
  const double walked = hits > wanted ? wanted / hits : 1.0;
  // Costs in passes of one line along the time index, as measured: a
  // candidate taken along it costs about ten more, one looked up by id
  // (most with the line before it) about fourteen.
  const double along = walked * (static_cast<double>(rows) + 10 * candidates);
  const double looked_up = 14 * candidates;
  return along < looked_up;
}

// Takes a VOD's candidates along the one phrase's ends (takes_columns) as
// its time index gives its lines, with their starts and without reading
// them, so that the walk stops where the hits do and knows the line before
// each candidate: a candidate that does not hold the whole phrase is ruled
// out by that line (ends_nothing) before its own row is read. The
// candidates, their order and what each gives are those of looking them
// all up and sorting them. False once the search has enough hits.
Result<bool> walk_phrase_ends(LibraryDb& db, CandidateSearch& search, int64_t vod_id, MatchCursor& inside,
                              MatchCursor& tails) {
  auto in_order =
      db.conn.prepare_cached("SELECT id, start FROM segments WHERE vod_id = ?1 ORDER BY start, id");
  if (!in_order) return fail(std::move(in_order.error()));
  auto line_before = db.conn.prepare_cached("SELECT id, start, end, text, words FROM segments WHERE id = ?1");
  if (!line_before) return fail(std::move(line_before.error()));
  auto with_columns =
      db.conn.prepare_cached("SELECT start, end, text, words FROM segments WHERE id = ?1 AND vod_id = ?2");
  if (!with_columns) return fail(std::move(with_columns.error()));
  auto times = db.conn.prepare_cached("SELECT start, end FROM segments WHERE id = ?1 AND vod_id = ?2");
  if (!times) return fail(std::move(times.error()));
  auto edge = db.conn.prepare_cached(
      "SELECT has_before, before_end, before_last FROM segment_edges WHERE id = ?1 AND vod_id = ?2");
  if (!edge) return fail(std::move(edge.error()));
  WQ_CHECK(in_order->bind_all(vod_id));
  const RowReader read_order(*in_order);
  std::optional<int64_t> previous;
  for (bool has_row = false;;) {
    WQ_CHECK(step_into(*in_order, has_row));
    if (!has_row) break;
    // An index entry's row id is always an integer.
    const int64_t id = in_order->column_int64(0);
    const std::optional<int64_t> before = std::exchange(previous, id);
    WQ_TRY(const bool holds, inside.contains(id));
    if (!holds) {
      WQ_TRY(const bool begins, tails.contains(id));
      if (!begins) continue;
    }
    WQ_TRY(const double start, read_order.number(1));
    if (!holds) {
      if (!before) continue;  // no line before it: take rules it out
      edge->reset();
      WQ_CHECK(edge->bind_all(id, vod_id));
      bool edged = false;
      WQ_CHECK(step_into(*edge, edged));
      const std::optional<bool> told = edged ? search.ends_nothing_by_edge(start, *edge, 0) : std::nullopt;
      if (told == true) continue;
      if (!told) {
        line_before->reset();
        WQ_CHECK(line_before->bind_all(*before));
        bool found = false;
        WQ_CHECK(step_into(*line_before, found));
        if (found && search.ends_nothing(start, *line_before, 0)) continue;
      }
    }
    sql::Statement& statement = holds ? *with_columns : *times;
    statement.reset();
    WQ_CHECK(statement.bind_all(id, vod_id));
    bool found = false;
    WQ_CHECK(step_into(statement, found));
    if (!found) continue;
    const RowReader read(statement);
    WQ_TRY(const double line_start, read.number(0));
    WQ_TRY(const double line_end, read.number(1));
    std::optional<LineColumns> columns;
    if (holds) columns = read_columns(read, 2);
    search.set_phrase_inside_of(id, holds);
    WQ_TRY(const bool more, search.take(id, vod_id, line_start, line_end, columns ? &*columns : nullptr));
    if (!more) return false;
  }
  return true;
}

}  // namespace

std::string full_text_term(std::string_view word, bool prefix) {
  // Folded words hold only letters and digits, so the quotes cannot be broken.
  return "\"" + std::string(word) + "\"" + (prefix ? "*" : "");
}

Result<std::vector<FoundHit>> search_transcripts(LibraryDb& db, const QueryAlternative& alternative,
                                                 std::optional<int64_t> vod_id, double within) {
  WQ_TRY(const std::vector<ScopeEntry> scope, list_scope_vods(db, vod_id, alternative.authors));
  if (scope.empty()) return std::vector<FoundHit>();
  if (alternative.required.empty()) return list_segments(db, alternative, scope, within);

  WQ_TRY(const auto bounds, vod_rowid_range(db, "segments", vod_id));
  // Along a phrase's ends, found without the anchor, an occurrence is found
  // the same from any of its words unless it is longer than `within`: there
  // the anchor of common words waits for such an occurrence to be settled.
  WQ_TRY(std::optional<PhraseExpressions> phrase_ends, phrase_expressions(db, alternative));
  const bool ends_walk = !vod_id && phrase_ends.has_value();
  WQ_TRY(const std::optional<AnchorChoice> choice, choose_anchor(db, alternative, !ends_walk));
  if (!choice) return std::vector<FoundHit>();
  const AnchorTerm* anchor = &choice->term;
  WQ_TRY(const IndexTerm anchor_term, index_term(db, "segment_words", anchor->text, anchor->prefix));
  if (anchor_term.empty) return std::vector<FoundHit>();
  const std::string& term = anchor_term.expression;

  // A long prefix of many words is read once (see match_rowids.h); other
  // terms are counted only up to where sorting all candidates stops paying.
  std::optional<std::vector<int64_t>> merged;
  int64_t count = 0;
  if (anchor_term.merged) {
    WQ_TRY(merged, match_rowids(db, "segments_fts", term, bounds));
    count = static_cast<int64_t>(merged->size());
  } else if (choice->library_count && !vod_id && !anchor->prefix) {
    count = *choice->library_count;  // counted over the same rows when the anchor was chosen
  } else {
    WQ_TRY(count, capped_count(db, term, bounds));
  }
  // A phrase of common words is walked from the lines where it ends, which
  // the index finds itself: lines holding the whole phrase and lines
  // beginning with one of its tails. They are far fewer than the lines of
  // its rarest word; each is still confirmed around the anchor's word.
  const std::optional<PhraseExpressions> phrase = count > COUNT_CAP && !merged ? phrase_ends : std::nullopt;
  // Every candidate holds the word its rows came from, so that word's rows
  // need no reading: the anchor's, or along a phrase's ends, its last word.
  const PhrasePattern& first_phrase = alternative.required.front();
  const std::string held_key = phrase ? term_key(first_phrase, first_phrase.words.size() - 1)
                                      : anchor->text + (anchor->prefix ? "*" : "");
  // An anchor is left unsettled only without a VOD filter and when every
  // word is in more than COUNT_CAP lines, so the walk is along the ends.
  std::function<Result<AnchorTerm>()> settle;
  if (!choice->settled)
    settle = [&db, &alternative] { return rarest_common_word(db, exact_words(alternative)); };

  std::unordered_map<int64_t, int64_t> positions;
  for (const ScopeEntry& entry : scope) positions.emplace(entry.vod_id, entry.position);
  // Along a phrase's ends without excluded phrases, a candidate is ruled
  // out by the lines themselves (take_phrase_end): the words' row sets,
  // read for each VOD, would cost more than they save.
  const bool word_sets = !(phrase && alternative.excluded.empty());
  CandidateSearch search(
      db, alternative, within, *anchor, std::move(settle), phrase.has_value(),
      RowSets(alternative, held_key, bounds, phrase ? std::nullopt : std::move(phrase_ends), word_sets),
      std::move(positions));

  if (count <= COUNT_CAP) {
    // Few candidates: one statement that sorts them all in library order.
    // Where a candidate's hits depend on its line alone, the statement
    // carries the line's text and words, so that nothing else is read.
    const bool lone = search.takes_lone_lines();
    auto statement = db.conn.prepare_cached(
        lone ? "SELECT s.id, s.vod_id, s.start, s.end, s.text, s.words FROM segments_fts f\n"
               "             JOIN segments s ON s.id = f.rowid\n"
               "             JOIN vod_order v ON v.vod_id = s.vod_id\n"
               "             WHERE segments_fts MATCH ?1 AND f.rowid BETWEEN ?2 AND ?3 AND (?4 IS NULL OR "
               "s.vod_id = ?4)\n"
               "             ORDER BY v.position, v.vod_id DESC, s.start, s.id"
             : "SELECT s.id, s.vod_id, s.start, s.end FROM segments_fts f\n"
               "             JOIN segments s ON s.id = f.rowid\n"
               "             JOIN vod_order v ON v.vod_id = s.vod_id\n"
               "             WHERE segments_fts MATCH ?1 AND f.rowid BETWEEN ?2 AND ?3 AND (?4 IS NULL OR "
               "s.vod_id = ?4)\n"
               "             ORDER BY v.position, v.vod_id DESC, s.start, s.id");
    if (!statement) return fail(std::move(statement.error()));
    WQ_CHECK(statement->bind_all(term, bounds.first, bounds.second, vod_id));
    const RowReader read(*statement);
    // One VOD's candidates with their columns: taken alone only when each
    // of them stands alone, as a window over the VOD's lines may otherwise
    // give another answer.
    struct LoneCandidate {
      int64_t id, vod;
      double start, end;
      LineColumns columns;
    };
    std::vector<LoneCandidate> vod_candidates;
    const auto take_vod = [&]() -> Result<bool> {
      const bool alone = std::ranges::all_of(
          vod_candidates, [&](const LoneCandidate& c) { return search.stands_alone(c.start, c.end); });
      for (LoneCandidate& c : vod_candidates) {
        WQ_TRY(const bool more, alone ? search.take_lone_line(c.id, c.vod, c.start, c.end, c.columns)
                                      : search.take(c.id, c.vod, c.start, c.end));
        if (!more) return false;
      }
      vod_candidates.clear();
      return true;
    };
    for (bool has_row = false;;) {
      auto stepped = step_into(*statement, has_row);
      if (lone && (!stepped || !has_row)) {
        // The candidates before a failing row are taken first, as they
        // would have been one by one.
        WQ_TRY(const bool more, take_vod());
        if (!more) return search.finish();
      }
      WQ_CHECK(stepped);
      if (!has_row) break;
      auto id = read.int64(0);
      auto vod = read.int64(1);
      auto start = read.number(2);
      auto end = read.number(3);
      if (lone &&
          (!id || !vod || !start || !end || (!vod_candidates.empty() && vod_candidates.back().vod != *vod))) {
        WQ_TRY(const bool more, take_vod());
        if (!more) return search.finish();
      }
      if (!id) return fail(std::move(id.error()));
      if (!vod) return fail(std::move(vod.error()));
      if (!start) return fail(std::move(start.error()));
      if (!end) return fail(std::move(end.error()));
      if (lone) {
        vod_candidates.push_back({*id, *vod, *start, *end, read_columns(read, 4)});
        continue;
      }
      WQ_TRY(const bool more, search.take(*id, *vod, *start, *end));
      if (!more) return search.finish();
    }
    return search.finish();
  }
  // Many candidates (a common word, a prefix as typed): sorting them all
  // would read every one, so the scope is walked VOD by VOD in library order.
  // Each VOD's candidate ids come from its own part of the index (or of the
  // merged list), which reads no line. Where they are a good share of the
  // VOD's lines, its lines are read in time order and the candidates among
  // them taken, so the walk stops after the lines the hits need; fewer are
  // looked up one by one and sorted. The rows come in the same order.
  auto lines_in_order =
      db.conn.prepare_cached("SELECT id, start, end FROM segments WHERE vod_id = ?1 ORDER BY start, id");
  if (!lines_in_order) return fail(std::move(lines_in_order.error()));
  // Along a phrase's ends, a candidate's text and words are read with its
  // times: each one taken needs them.
  auto by_id = db.conn.prepare_cached("SELECT start, end FROM segments WHERE id = ?1 AND vod_id = ?2");
  if (!by_id) return fail(std::move(by_id.error()));
  auto by_id_with_columns =
      db.conn.prepare_cached("SELECT start, end, text, words FROM segments WHERE id = ?1 AND vod_id = ?2");
  if (!by_id_with_columns) return fail(std::move(by_id_with_columns.error()));
  auto with_line_before = db.conn.prepare_cached(
      "SELECT l.start, l.end, p.id, p.start, p.end, p.text, p.words FROM segments l\n"
      "             LEFT JOIN segments p ON p.id = (SELECT id FROM segments WHERE vod_id = l.vod_id\n"
      "                 AND (start, id) < (l.start, l.id) ORDER BY start DESC, id DESC LIMIT 1)\n"
      "             WHERE l.id = ?1 AND l.vod_id = ?2");
  if (!with_line_before) return fail(std::move(with_line_before.error()));
  auto edge = db.conn.prepare_cached(
      "SELECT start, end, has_before, before_end, before_last FROM segment_edges WHERE id = ?1 AND vod_id = "
      "?2");
  if (!edge) return fail(std::move(edge.error()));
  struct Candidate {
    int64_t id;
    double start, end;
    std::optional<LineColumns> columns;
  };
  for (const ScopeEntry& entry : scope) {
    WQ_TRY(const auto range, vod_rowid_range(db, "segments", entry.vod_id));
    if (range.first > range.second) continue;
    search.set_vod_range(entry.vod_id, range);
    std::vector<int64_t> read_ids;
    if (phrase) {
      // The lines holding the whole phrase are read apart from those
      // beginning with a tail: any other candidate ends only occurrences
      // that run onto it from the lines before it.
      WQ_TRY(MatchCursor inside, MatchCursor::open(db, "segments_fts", phrase->inside, range));
      WQ_TRY(MatchCursor tails, MatchCursor::open(db, "segments_fts", phrase->tails, range));
      if (search.takes_columns()) {
        WQ_TRY(const bool along, walks_time_index(inside, tails, range, search.hits_so_far()));
        if (along) {
          WQ_TRY(const bool more, walk_phrase_ends(db, search, entry.vod_id, inside, tails));
          if (!more) return search.finish();
          continue;
        }
      }
      WQ_CHECK(inside.read_all());
      WQ_CHECK(tails.read_all());
      std::set_union(inside.ids().begin(), inside.ids().end(), tails.ids().begin(), tails.ids().end(),
                     std::back_inserter(read_ids));
      search.set_phrase_inside(inside.ids());
    } else if (!merged) {
      // A VOD where the term is in a good share of the lines is walked
      // along its lines, its matches read only as far as the walk goes;
      // they are counted only up to that share.
      WQ_TRY(MatchCursor matches, MatchCursor::open(db, "segments_fts", term, range));
      WQ_CHECK(matches.read_count(static_cast<size_t>((range.second - range.first + 1 + 3) / 4)));
      const bool dense = dense_in_range(static_cast<int64_t>(matches.ids().size()), range);
      if (dense && search.walks_window()) {
        WQ_TRY(const bool more, search.walk_lines(entry.vod_id, matches));
        if (!more) return search.finish();
        continue;
      }
      WQ_CHECK(matches.read_all());
      read_ids = matches.ids();
    }
    const auto [first, last] =
        merged ? ids_within(*merged, range) : std::pair(read_ids.cbegin(), read_ids.cend());
    if (merged && dense_in_range(last - first, range) && search.walks_window()) {
      MatchCursor matches = MatchCursor::of(std::vector<int64_t>(first, last));
      WQ_TRY(const bool more, search.walk_lines(entry.vod_id, matches));
      if (!more) return search.finish();
      continue;
    }
    if (dense_in_range(last - first, range)) {
      lines_in_order->reset();
      WQ_CHECK(lines_in_order->bind_all(entry.vod_id));
      const RowReader read(*lines_in_order);
      for (bool has_row = false;;) {
        WQ_CHECK(step_into(*lines_in_order, has_row));
        if (!has_row) break;
        WQ_TRY(const int64_t id, read.int64(0));
        if (!std::binary_search(first, last, id)) continue;
        WQ_TRY(const double start, read.number(1));
        WQ_TRY(const double end, read.number(2));
        WQ_TRY(const bool more, search.take(id, entry.vod_id, start, end));
        if (!more) return search.finish();
      }
      continue;
    }
    std::vector<Candidate> candidates;
    for (auto id = first; id != last; ++id) {
      const bool with_columns = search.takes_columns_of(*id);
      if (search.takes_columns() && !with_columns) {
        // A candidate without the whole phrase is ruled out by the line
        // just before it, mostly told from the candidate's edges alone, else
        // read with that line.
        edge->reset();
        WQ_CHECK(edge->bind_all(*id, entry.vod_id));
        bool edged = false;
        WQ_CHECK(step_into(*edge, edged));
        if (edged) {
          const RowReader read_edge(*edge);
          const auto start = read_edge.number(0);
          const auto end = read_edge.number(1);
          const std::optional<bool> told =
              start && end ? search.ends_nothing_by_edge(*start, *edge, 2) : std::nullopt;
          if (told) {
            if (!*told) candidates.push_back({*id, *start, *end, std::nullopt});
            continue;
          }
        }
        const RowReader read(*with_line_before);
        with_line_before->reset();
        WQ_CHECK(with_line_before->bind_all(*id, entry.vod_id));
        bool has_row = false;
        WQ_CHECK(step_into(*with_line_before, has_row));
        if (!has_row) continue;
        WQ_TRY(const double start, read.number(0));
        WQ_TRY(const double end, read.number(1));
        if (!search.ends_nothing(start, *with_line_before, 2))
          candidates.push_back({*id, start, end, std::nullopt});
        continue;
      }
      sql::Statement& statement = with_columns ? *by_id_with_columns : *by_id;
      const RowReader read(statement);
      statement.reset();
      WQ_CHECK(statement.bind_all(*id, entry.vod_id));
      bool has_row = false;
      WQ_CHECK(step_into(statement, has_row));
      if (!has_row) continue;
      WQ_TRY(const double start, read.number(0));
      WQ_TRY(const double end, read.number(1));
      candidates.push_back({*id, start, end, std::nullopt});
      if (with_columns) candidates.back().columns = read_columns(read, 2);
    }
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
      return std::pair(a.start, a.id) < std::pair(b.start, b.id);
    });
    for (Candidate& candidate : candidates) {
      WQ_TRY(const bool more, search.take(candidate.id, entry.vod_id, candidate.start, candidate.end,
                                          candidate.columns ? &*candidate.columns : nullptr));
      if (!more) return search.finish();
    }
  }
  return search.finish();
}

}  // namespace wq
