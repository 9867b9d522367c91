/*
 * Confirms index candidates on word timings and turns them into final hits. confirm_candidate
 * tries each token that matches the anchor; confirm_anchor gathers the tokens around it, matches
 * the required phrases on them, and lets OccurrenceChooser search for the choice that ends
 * earliest, once per possible window start. A choice that excluded_near does not veto becomes a
 * HitCandidate. Pending candidates then go to flush_candidates, which relies on one FlushState and
 * one output vector being kept across the flushes of a VOD. The excluded phrases found so far are
 * cached in the SegmentWindow, so successive checks scan only new segments.
 */
#include "core/search/confirmation.h"

#include <algorithm>
#include <cmath>
#include <compare>

#include "core/base/fold_text.h"

namespace wq {
namespace {

// Occurrences one call of choose may try. When they run out, the best choice found until then
// stands.
constexpr int OCCURRENCE_BUDGET = 10000;
// An occurrence ending exactly at the window's end still counts despite rounding.
constexpr double WINDOW_SLACK = 1e-9;

// A phrase match with its times looked up once, so the search can order and prune without going
// back to the words.
struct Occurrence {
  PhraseMatch match;
  double start_time = 0;
  double end_time = 0;
};

// One match per required phrase, in the order of the phrases.
struct Choice {
  double cost = 0;  // the latest end of the chosen occurrences
  std::vector<PhraseMatch> matches;
};

const SegmentToken& token_at(const SegmentWindow& window, const TokenRef& ref) {
  return window.segments[ref.segment].tokens[ref.token];
}

// Goes from token to timed word. One word can fold to several tokens ("don't" gives "don" and
// "t"), and these share its times.
const Word& word_of(const SegmentWindow& window, const TokenRef& ref) {
  return timed_word(window.segments[ref.segment], token_at(window, ref).word);
}

// A plain < on doubles is no valid sort order once a NaN appears; strong_order ranks every value,
// NaN included.
bool total_less(double a, double b) {
  return std::strong_order(a, b) < 0;
}

// Depth-first search that gives each required phrase one occurrence. It keeps references only, so
// the window, tokens and lists must outlive it, and each list must be sorted by end time because
// the pruning stops at the first occurrence that ends too late.
class OccurrenceChooser {
 public:
  OccurrenceChooser(const SegmentWindow& window, const TokenList& tokens,
                    const std::vector<std::vector<Occurrence>>& lists)
      : window_(window), tokens_(tokens), lists_(lists) {}

  // The slot of the phrase that covers the anchor is filled beforehand and `cost` is that match's
  // end; the search fills the remaining slots with occurrences lying between `lower` and `upper`.
  // Empty when no complete choice fits.
  std::optional<Choice> choose(size_t preset_slot, const PhraseMatch& preset, double cost, double lower,
                               double upper) {
    slots_.assign(lists_.size(), std::nullopt);
    slots_[preset_slot] = preset;
    best_.reset();
    budget_ = OCCURRENCE_BUDGET;
    search(0, cost, lower, upper);
    return best_;
  }

 private:
  // Compares words, not token positions: two tokens of the same word would otherwise let one
  // spoken word serve two phrases.
  bool shares_word(const PhraseMatch& a, const PhraseMatch& b) const {
    for (size_t i = a.begin; i < a.end; ++i)
      for (size_t k = b.begin; k < b.end; ++k)
        if (tokens_[i].segment == tokens_[k].segment &&
            token_at(window_, tokens_[i]).word == token_at(window_, tokens_[k]).word)
          return true;
    return false;
  }

  bool shares_word_with_other_slot(size_t slot, const PhraseMatch& match) const {
    for (size_t other = 0; other < slots_.size(); ++other)
      if (other != slot && slots_[other] && shares_word(*slots_[other], match)) return true;
    return false;
  }

  // Skips the preset slot, then tries the occurrences of the next phrase in order of their end.
  // `cost` carries the latest end so far and can only grow with depth.
  void search(size_t depth, double cost, double lower, double upper) {
    while (depth < slots_.size() && slots_[depth]) ++depth;
    if (depth == slots_.size()) {
      if (best_ && best_->cost <= cost) return;
      Choice choice{cost, {}};
      for (const auto& slot : slots_) choice.matches.push_back(*slot);
      best_ = std::move(choice);
      return;
    }
    for (const Occurrence& o : lists_[depth]) {
      // Skips rather than stops: the list is ordered by end, so a later occurrence may still start
      // inside the window.
      if (o.start_time < lower) continue;
      if (o.end_time > upper) return;
      const double new_cost = std::max(cost, o.end_time);
      // Later occurrences end no earlier, so none of them can beat the best choice; on equal cost
      // the first one found stays.
      if (best_ && new_cost >= best_->cost) return;
      if (budget_ == 0) return;
      // Charged before the overlap test, so that rejected occurrences also use up the budget.
      --budget_;
      if (shares_word_with_other_slot(depth, o.match)) continue;
      slots_[depth] = o.match;
      search(depth + 1, new_cost, lower, upper);
      // Frees the slot for the next occurrence; a slot left filled would be taken for a preset one
      // and skipped.
      slots_[depth].reset();
    }
  }

  const SegmentWindow& window_;
  const TokenList& tokens_;
  const std::vector<std::vector<Occurrence>>& lists_;
  std::vector<std::optional<PhraseMatch>> slots_;
  std::optional<Choice> best_;
  int budget_ = 0;
};

// The hit of an anchor token that spells the alternative's one required
// phrase, a single word, by itself: the tightest choice is that word alone,
// so no neighbours need gathering. The outer option is empty where this
// shortcut does not apply (other phrases, or times that aren't finite).
std::optional<std::optional<HitCandidate>> confirm_single_word(SegmentWindow& window, size_t segment,
                                                               size_t anchor_token,
                                                               const QueryAlternative& alternative,
                                                               double within) {
  if (alternative.required.size() != 1 || alternative.required.front().words.size() != 1) return std::nullopt;
  const PhrasePattern& phrase = alternative.required.front();
  const LoadedSegment& line = window.segments[segment];
  const SegmentToken& token = line.tokens[anchor_token];
  const Word& word = timed_word(line, token.word);
  // Written as !(within >= 0) so that a NaN is turned away along with negative values. The anchor
  // may also belong to a token that does not spell the phrase, hence the match test.
  if (!std::isfinite(word.start) || !std::isfinite(word.end) || !(within >= 0) ||
      !token_matches(token.text, phrase.words.front(), phrase.prefix))
    return std::nullopt;
  // Returns a filled outer option around an empty inner one: the shortcut applied and the answer
  // is no hit. A plain nullopt here would send the caller on to the full search.
  if (!alternative.excluded.empty() &&
      excluded_near(window, alternative.excluded, word.start, word.end, within))
    return std::optional<HitCandidate>();
  HitCandidate candidate;
  candidate.used.emplace_back(line.id, token.word);
  candidate.hit.marked.emplace(0, token.word);
  candidate.hit.lines.push_back({line.id, timed_words(line)});
  candidate.hit.position = window.position;
  candidate.hit.vod_id = window.vod_id;
  candidate.hit.start = word.start;
  candidate.hit.end = word.end;
  candidate.hit.source = HitSource::speech;
  return std::optional(std::move(candidate));
}

// Returns the tightest hit that uses the anchor token, or nothing. Only segments in [lo, hi) are
// considered.
std::optional<HitCandidate> confirm_anchor(SegmentWindow& window, size_t segment, size_t anchor_token,
                                           const QueryAlternative& alternative, double within, size_t lo,
                                           size_t hi) {
  const Word& anchor_word = timed_word(window.segments[segment], window.segments[segment].tokens[anchor_token].word);
  if (auto single = confirm_single_word(window, segment, anchor_token, alternative, within)) return *single;
  // A window of `within` seconds that holds the anchor word can start no earlier than its end
  // minus `within` and end no later than its start plus `within`. For an anchor at 10 to 10.3 and
  // 20 seconds, that is -9.7 to 30, so a word starting at 31 is left out.
  const double from = anchor_word.end - within;
  const double to = anchor_word.start + within;
  auto [first, end] = overlapping_segments(window, from, to);
  first = std::max(first, lo);
  end = std::min(end, hi);

  // Tokens of neighbouring segments go into one flat list, which is what lets a phrase run across
  // segments. A word that only touches the range is kept.
  TokenList tokens;
  std::optional<size_t> anchor_position;
  for (size_t s = first; s < end; ++s) {
    const LoadedSegment& loaded = window.segments[s];
    for (size_t t = 0; t < loaded.tokens.size(); ++t) {
      const Word& word = timed_word(loaded, loaded.tokens[t].word);
      if (word.end < from || word.start > to) continue;
      if (s == segment && t == anchor_token) anchor_position = tokens.size();
      tokens.push_back({s, t});
    }
  }
  // The anchor is missing from the list when its segment lies outside the clipped range.
  if (!anchor_position) return std::nullopt;
  const size_t c = *anchor_position;

  const size_t phrases = alternative.required.size();
  // The same matches are held twice: `matches` in token order, for picking anchor matches and
  // window starts, and `occurrences` by end time, as the chooser needs them.
  std::vector<std::vector<PhraseMatch>> matches(phrases);
  std::vector<std::vector<Occurrence>> occurrences(phrases);
  for (size_t j = 0; j < phrases; ++j) {
    matches[j] = match_phrase_tokens(window, tokens, alternative.required[j]);
    for (const PhraseMatch& m : matches[j]) {
      const auto [start, finish] = token_range_span(window, tokens, m);
      occurrences[j].push_back({m, start, finish});
    }
    std::stable_sort(
        occurrences[j].begin(), occurrences[j].end(),
        [](const Occurrence& a, const Occurrence& b) { return total_less(a.end_time, b.end_time); });
  }

  OccurrenceChooser chooser(window, tokens, occurrences);
  std::optional<Choice> kept;
  double kept_span = 0;
  // The anchor token may belong to several phrases, or to several overlapping matches of one
  // phrase, so each match covering it is tried as the fixed one.
  for (size_t k = 0; k < phrases; ++k) {
    for (const PhraseMatch& m : matches[k]) {
      if (!(m.begin <= c && c < m.end)) continue;
      const auto [ms, me] = token_range_span(window, tokens, m);
      // The tightest window begins where one of its occurrences begins, so only those starts need
      // trying. They must lie before the anchor match yet late enough for the window to reach its
      // end.
      std::vector<double> starts;
      for (const auto& list : matches)
        for (const PhraseMatch& other : list) {
          const double start = token_range_span(window, tokens, other).first;
          if (start >= me - within && start < ms) starts.push_back(start);
        }
      starts.push_back(ms);
      std::optional<Choice> winner;
      double winner_span = 0;
      for (double t : starts) {
        auto best = chooser.choose(k, m, me, t, t + within + WINDOW_SLACK);
        if (!best) continue;
        const double span = best->cost - t;
        // Strict, so a tie keeps the start tried first. With b at 10 to 11, a at 5 to 6 and at 15
        // to 16, and 10 seconds, start 5 gives 11 - 5 = 6 and start 10 gives 16 - 10 = 6: the hit
        // is 5 to 11.
        if (!winner || span < winner_span) {
          winner = std::move(best);
          winner_span = span;
        }
      }
      if (winner && (!kept || winner_span < kept_span)) {
        kept = std::move(winner);
        kept_span = winner_span;
      }
    }
  }
  if (!kept) return std::nullopt;

  // Measured again from the chosen matches, since the window start that won need not be the start
  // of any of them.
  double hit_start = 0, hit_end = 0;
  for (size_t j = 0; j < kept->matches.size(); ++j) {
    const auto [start, finish] = token_range_span(window, tokens, kept->matches[j]);
    hit_start = j == 0 ? start : std::min(hit_start, start);
    hit_end = j == 0 ? finish : std::max(hit_end, finish);
  }
  if (!alternative.excluded.empty() &&
      excluded_near(window, alternative.excluded, hit_start, hit_end, within))
    return std::nullopt;

  std::vector<TokenRef> pairs;
  for (const PhraseMatch& m : kept->matches)
    for (size_t p = m.begin; p < m.end; ++p) pairs.push_back(tokens[p]);
  // `pairs` has a first element here: a kept choice has a match per required phrase, and an empty
  // phrase never matches.
  size_t first_segment = pairs.front().segment, last_segment = pairs.front().segment;
  for (const TokenRef& ref : pairs) {
    first_segment = std::min(first_segment, ref.segment);
    last_segment = std::max(last_segment, ref.segment);
  }
  HitCandidate candidate;
  for (const TokenRef& ref : pairs) {
    const size_t word = token_at(window, ref).word;
    candidate.used.emplace_back(window.segments[ref.segment].id, word);
    // Marks count lines from the hit's first line, while `used` holds segment ids, which stay
    // comparable between hits.
    candidate.hit.marked.emplace(ref.segment - first_segment, word);
  }
  // Segments between the first and last are included even when no chosen word lies in them.
  for (size_t s = first_segment; s <= last_segment; ++s)
    candidate.hit.lines.push_back({window.segments[s].id, timed_words(window.segments[s])});
  candidate.hit.position = window.position;
  candidate.hit.vod_id = window.vod_id;
  candidate.hit.start = hit_start;
  candidate.hit.end = hit_end;
  candidate.hit.source = HitSource::speech;
  return candidate;
}

// Leaves an empty scanned range at `at`, with one empty list per excluded phrase.
void reset_excluded_cache(SegmentWindow& window, size_t phrases, size_t at) {
  window.excluded_cache.assign(phrases, {});
  window.cache_from = window.cache_to = at;
}

}  // namespace

// Tests every start position, so matches may overlap: "ha ha" in "ha ha ha" gives [0, 2) and [1,
// 3). Only the last word of a pattern may match as a prefix, and a pattern without words matches
// nothing.
std::vector<PhraseMatch> match_phrase_tokens(const SegmentWindow& window, const TokenList& tokens,
                                             const PhrasePattern& pattern) {
  std::vector<PhraseMatch> matches;
  const size_t k = pattern.words.size();
  if (k == 0 || tokens.size() < k) return matches;
  for (size_t i = 0; i + k <= tokens.size(); ++i) {
    bool all = true;
    for (size_t w = 0; w < k && all; ++w)
      all =
          token_matches(token_at(window, tokens[i + w]).text, pattern.words[w], pattern.prefix && w + 1 == k);
    if (all) matches.push_back({i, i + k});
  }
  return matches;
}

std::pair<double, double> token_range_span(const SegmentWindow& window, const TokenList& tokens,
                                           const PhraseMatch& match) {
  return {word_of(window, tokens[match.begin]).start, word_of(window, tokens[match.end - 1]).end};
}

// Yields one candidate per matching token, so the same hit can come back repeatedly: "cat cat"
// anchored on "cat" gives it twice. flush_candidates later drops the repeat because its words are
// used.
std::vector<HitCandidate> confirm_candidate(SegmentWindow& window, size_t segment, const AnchorTerm& anchor,
                                            const QueryAlternative& alternative, double within, size_t lo,
                                            size_t hi, size_t from_token) {
  std::vector<HitCandidate> candidates;
  const size_t count = window.segments[segment].tokens.size();
  for (size_t t = from_token; t < count; ++t) {
    if (!token_matches(window.segments[segment].tokens[t].text, anchor.text, anchor.prefix)) continue;
    if (auto candidate = confirm_anchor(window, segment, t, alternative, within, lo, hi))
      candidates.push_back(std::move(*candidate));
  }
  return candidates;
}

// The range is `within` long around the middle of the hit: a hit at 100 to 102 with 20 seconds
// gives 91 to 111. Each word of the excluded phrase must touch it, so a word ending at 90.9 does
// not veto and one starting at 110.5 does.
bool excluded_near(SegmentWindow& window, const std::vector<PhrasePattern>& excluded, double start,
                   double end, double within) {
  const double mid = (start + end) * 0.5;
  const double half = within * 0.5;
  const auto [d, e] = overlapping_segments(window, mid - half, mid + half);
  // The cache covers the segments [cache_from, cache_to) without gaps. It starts over when the
  // range begins before it or beyond its end. Of the phrases only their number is compared, so a
  // window has to keep to one excluded list.
  if (d < window.cache_from || window.excluded_cache.size() != excluded.size() || window.cache_to < d)
    reset_excluded_cache(window, excluded.size(), d);

  if (window.cache_to < e) {
    size_t longest = 0;
    for (const PhrasePattern& phrase : excluded) longest = std::max(longest, phrase.words.size());
    size_t scan_start = window.cache_to;
    // A phrase ending in a new segment may have begun in scanned ones, with at most longest - 1
    // tokens there. The scan steps back until it holds that many; for "big dog" one token is
    // enough, but a segment without tokens makes it step further.
    if (window.cache_from < window.cache_to && longest > 1) {
      scan_start = window.cache_to - 1;
      auto held = [&] {
        size_t count = 0;
        for (size_t s = scan_start; s < window.cache_to; ++s) count += window.segments[s].tokens.size();
        return count;
      };
      while (scan_start > window.cache_from && held() < longest - 1) --scan_start;
    }
    TokenList tokens;
    size_t count = 0;
    for (size_t s = scan_start; s < e; ++s) count += window.segments[s].tokens.size();
    tokens.reserve(count);
    for (size_t s = scan_start; s < e; ++s)
      for (size_t t = 0; t < window.segments[s].tokens.size(); ++t) tokens.push_back({s, t});
    for (size_t x = 0; x < excluded.size(); ++x) {
      for (const PhraseMatch& m : match_phrase_tokens(window, tokens, excluded[x])) {
        // Ends in a segment scanned earlier, so it is cached already; adding it again would also
        // break the order of the list.
        if (tokens[m.end - 1].segment < window.cache_to) continue;
        ExcludedOccurrence occurrence{tokens[m.begin].segment, tokens[m.end - 1].segment, 0, 0};
        for (size_t p = m.begin; p < m.end; ++p) {
          const Word& word = word_of(window, tokens[p]);
          // The latest start and earliest end over the words suffice to tell later whether every
          // word touches a range, without keeping the words.
          occurrence.latest_start = p == m.begin ? word.start : std::max(occurrence.latest_start, word.start);
          occurrence.earliest_end = p == m.begin ? word.end : std::min(occurrence.earliest_end, word.end);
        }
        window.excluded_cache[x].push_back(occurrence);
      }
    }
    window.cache_to = e;
  }

  for (const auto& list : window.excluded_cache) {
    // Matches are appended in token order, so each list is sorted by first segment and can be
    // searched by halves.
    auto it = std::partition_point(list.begin(), list.end(),
                                   [&](const ExcludedOccurrence& o) { return o.first_segment < d; });
    // The cache may reach past this range from an earlier call, hence the check that the last
    // segment also lies before `e`.
    for (; it != list.end() && it->first_segment < e; ++it)
      if (it->last_segment < e && it->earliest_end >= mid - half && it->latest_start <= mid + half)
        return true;
  }
  return false;
}

// Sorting shortest first lets the tightest hit claim its words: of 10 to 13 and 10 to 11.5 sharing
// a word, the second survives. Equal spans go by start, then by pending order.
void flush_candidates(std::vector<HitCandidate>& pending, FlushState& state, std::vector<FoundHit>& output) {
  std::vector<HitCandidate> sorted = std::move(pending);
  pending.clear();
  std::stable_sort(sorted.begin(), sorted.end(), [](const HitCandidate& a, const HitCandidate& b) {
    const double span_a = a.hit.end - a.hit.start, span_b = b.hit.end - b.hit.start;
    if (const auto order = std::strong_order(span_a, span_b); order != 0) return order < 0;
    return total_less(a.hit.start, b.hit.start);
  });
  for (HitCandidate& candidate : sorted) {
    if (std::any_of(candidate.used.begin(), candidate.used.end(),
                    [&](const UsedWord& word) { return state.used_words.contains(word); }))
      continue;
    // Claimed before the merge below, so words of a hit that is merged away also block later
    // candidates.
    state.used_words.insert(candidate.used.begin(), candidate.used.end());
    const std::pair key(candidate.hit.lines.front().id, candidate.hit.lines.back().id);
    // The same first and last line means the marks count from the same line, so they can be joined
    // as they are. The stored index requires that `output` is not reordered between flushes.
    if (const auto found = state.merged.find(key); found != state.merged.end()) {
      FoundHit& kept = output[found->second];
      kept.start = std::min(kept.start, candidate.hit.start);
      kept.end = std::max(kept.end, candidate.hit.end);
      kept.marked.insert(candidate.hit.marked.begin(), candidate.hit.marked.end());
      continue;
    }
    state.merged.emplace(key, output.size());
    output.push_back(std::move(candidate.hit));
  }
}

// A text can fold to several words, each tagged with the index of its text: "t stop" in {"don't",
// "stop"} gives (0, 1).
std::vector<std::pair<size_t, size_t>> phrase_windows(const std::vector<std::string>& texts,
                                                      const std::vector<std::string>& phrase, bool prefix) {
  FoldedTexts words;
  for (size_t t = 0; t < texts.size(); ++t)
    for (std::string& word : fold_text(texts[t])) words.emplace_back(std::move(word), t);
  return phrase_windows_folded(words, phrase, prefix);
}

FoldedTexts fold_texts(const std::vector<Word>& texts) {
  FoldedTexts words;
  for (size_t t = 0; t < texts.size(); ++t)
    fold_text_spans_to(texts[t].text, [&](std::string_view word, size_t, size_t) { words.emplace_back(word, t); });
  return words;
}

// Returns text indexes, both inclusive, unlike the half-open token positions of PhraseMatch.
std::vector<std::pair<size_t, size_t>> phrase_windows_folded(const FoldedTexts& words,
                                                             const std::vector<std::string>& phrase,
                                                             bool prefix) {
  std::vector<std::pair<size_t, size_t>> windows;
  const size_t k = phrase.size();
  // An empty phrase would count as matched, and i + k - 1 would wrap around at i = 0.
  if (k == 0) return windows;
  for (size_t i = 0; i + k <= words.size();) {
    bool all = true;
    for (size_t w = 0; w < k && all; ++w)
      all = token_matches(words[i + w].first, phrase[w], prefix && w + 1 == k);
    if (all) {
      windows.emplace_back(words[i].second, words[i + k - 1].second);
      // Jumps past the whole match, so runs share no folded word: four times "ha" searched for "ha
      // ha" gives (0, 1) and (2, 3).
      i += k;
    } else {
      ++i;
    }
  }
  return windows;
}

}  // namespace wq
