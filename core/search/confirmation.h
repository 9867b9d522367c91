#pragma once
// Confirmation of a full-text candidate on the words and their timings: every
// required phrase must occur as consecutive tokens (a phrase may run across
// segments), all inside one window of `within` seconds, no two using the same
// word; the tightest such choice wins, and an excluded phrase close to it
// vetoes it. Pending hits are then flushed: a hit reusing a word of an earlier
// one is dropped, hits over the same segments become one.
//
// Nothing here reads the database: the window's words were loaded before.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/search/hit_records.h"
#include "core/search/query_compile.h"
#include "core/search/segment_window.h"

namespace wq {

// The place of a token in a window.
struct TokenRef {
  size_t segment = 0;
  size_t token = 0;
  bool operator==(const TokenRef&) const = default;
};
using TokenList = std::vector<TokenRef>;

// Positions [begin, end) of a token list that spell one phrase.
struct PhraseMatch {
  size_t begin = 0;
  size_t end = 0;
  bool operator==(const PhraseMatch&) const = default;
};

struct AnchorTerm {
  std::string text;
  bool prefix = false;
};

// (segment id, word index) of a word a hit consumed.
using UsedWord = std::pair<int64_t, size_t>;

struct HitCandidate {
  std::vector<UsedWord> used;
  FoundHit hit;
};

// Whether a folded token matches a phrase word; `as_prefix` lets it be longer.
// Inline: confirmation asks it of every token it passes.
inline bool token_matches(std::string_view token, std::string_view word, bool as_prefix) {
  return token == word || (as_prefix && token.starts_with(word));
}

std::vector<PhraseMatch> match_phrase_tokens(const SegmentWindow& window, const TokenList& tokens,
                                             const PhrasePattern& pattern);

// Start of the word of the first token, end of the word of the last.
std::pair<double, double> token_range_span(const SegmentWindow& window, const TokenList& tokens,
                                           const PhraseMatch& match);

// Hits around every token of the segment that matches the anchor (from its
// token `from_token` on), confirmed within the window segments [lo, hi),
// whose words are loaded.
std::vector<HitCandidate> confirm_candidate(SegmentWindow& window, size_t segment, const AnchorTerm& anchor,
                                            const QueryAlternative& alternative, double within, size_t lo,
                                            size_t hi, size_t from_token = 0);

// Whether an excluded phrase occurs with all its words inside the `within`
// long range centred on [start, end]. Grows the window's excluded cache.
bool excluded_near(SegmentWindow& window, const std::vector<PhrasePattern>& excluded, double start,
                   double end, double within);

// Flush state of one VOD of one search.
struct FlushState {
  std::set<UsedWord> used_words;
  std::map<std::pair<int64_t, int64_t>, size_t> merged;  // (first line id, last line id) -> output index
};

// Moves the pending hits into `output`, shortest first; empties `pending`.
void flush_candidates(std::vector<HitCandidate>& pending, FlushState& state, std::vector<FoundHit>& output);

// Non-overlapping runs (first text index, last text index) of the phrase in
// the folded words of the texts, left to right.
std::vector<std::pair<size_t, size_t>> phrase_windows(const std::vector<std::string>& texts,
                                                      const std::vector<std::string>& phrase, bool prefix);

// The folded words of the words' texts, each with the index of its word:
// folded once, for several phrases.
using FoldedTexts = std::vector<std::pair<std::string, size_t>>;
FoldedTexts fold_texts(const std::vector<Word>& texts);

// phrase_windows over texts folded before.
std::vector<std::pair<size_t, size_t>> phrase_windows_folded(const FoldedTexts& words,
                                                             const std::vector<std::string>& phrase,
                                                             bool prefix);

}  // namespace wq
