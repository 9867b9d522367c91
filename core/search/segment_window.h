#pragma once
// The per-VOD cache of the transcript search: a run of consecutive transcript
// segments of one VOD that grows forward as the search moves on in time, and
// parses and folds a segment's words only when a confirmation needs them.
// One window per VOD and search; used by one thread.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/search/hit_records.h"
#include "core/store/library_db.h"
#include "core/transcripts/word.h"

namespace wq {

// One folded token of a segment word: `word` indexes the segment's words.
struct SegmentToken {
  std::string text;
  size_t word = 0;
};

struct LoadedSegment {
  // Empty until loaded. A word's times may be unread until asked for
  // (timed_word, timed_words): a search needs the times of few words.
  mutable std::vector<Word> words;
  mutable std::vector<size_t> time_at;    // see WordsWithUnreadTimes; in `words_json`
  std::vector<SegmentToken> tokens;       // empty until loaded
  // The text, until the words are loaded, when it may stand in for them: the
  // words column is not read yet, or holds no word (see new_loaded_segment).
  std::optional<std::string> text;
  std::optional<std::string> words_json;  // the words column when the row carried it or times are unread
  int64_t id = 0;
  double start = 0;
  double end = 0;
  // The latest end of this line and the window's lines before it: lines
  // need not end in the order they start (see overlapping_segments).
  double ends_by = 0;
  bool alphanumeric = false;  // holds a letter or digit, so it can hold a token
  bool loaded = false;        // the words are loaded

  bool words_loaded() const { return loaded; }
};

// An occurrence of an excluded phrase: window indices of the segments of its
// first and last tokens, the latest start and the earliest end of its words.
struct ExcludedOccurrence {
  size_t first_segment = 0;
  size_t last_segment = 0;
  double latest_start = 0;
  double earliest_end = 0;
};

struct SegmentWindow {
  std::vector<LoadedSegment> segments;  // in (start, id) order
  int64_t vod_id = 0;
  int64_t position = 0;
  // Every segment of the VOD starting between the first segment's start and
  // this is in the window.
  double loaded_to = LOWEST_TIME;
  size_t words_loaded_to = 0;                                   // segments below this index have their words
  std::vector<std::vector<ExcludedOccurrence>> excluded_cache;  // one list per excluded phrase
  size_t cache_from = 0;
  size_t cache_to = 0;
  // Load the segments' words leaving their times unread: for a search that
  // reads most lines only to rule them out, which needs few of their times.
  bool leave_times = false;

  SegmentWindow(int64_t vod, int64_t library_position) : vod_id(vod), position(library_position) {}
};

// Sets `ends_by` of the window's lines from `first` on, as lines are added.
void chain_line_ends(SegmentWindow& window, size_t first);

// The text is kept only when the words may be none: a words column that
// begins with an object holds a word, or is refused when loaded.
LoadedSegment new_loaded_segment(int64_t id, double start, double end, std::string_view text,
                                 std::optional<std::string> words_json);

// Reads (when needed), parses and folds the segment's words; idempotent. A
// words column holding an empty array gives the text cut at white space, each
// piece timed as the whole segment. With `leave_times`, times in the written
// form are checked but read only when asked for (timed_word).
Result<void> load_segment_words(LoadedSegment& segment, LibraryDb& db, bool leave_times = false);

// Word `w` of a loaded segment, its times read.
const Word& timed_word(const LoadedSegment& segment, size_t w);

// All words of a loaded segment, their times read.
const std::vector<Word>& timed_words(const LoadedSegment& segment);

// Afterwards the window holds every segment of its VOD that starts in
// [a, to], a being the start of the last segment starting at or before `from`
// (or `from`), and when it was extended, some later ones. Extends the window
// when it already reaches `from`, else rebuilds it (emptying the excluded
// cache).
Result<void> load_window(SegmentWindow& window, LibraryDb& db, double from, double to);

// Appends the next lines of the window's VOD in (start, id) order, with their
// words, a batch at a time: from the VOD's first line when the window is
// empty, else after its last. False when no line is left. For a walk over
// all of a VOD's lines that confirms candidates in the same window, so each
// line is read once.
Result<bool> read_next_lines(SegmentWindow& window, LibraryDb& db);

// Loads the words of the segments [first, end).
Result<void> load_segments_words(SegmentWindow& window, LibraryDb& db, size_t first, size_t end);

// Loads the words of the window's segments that overlap [from, to].
Result<void> load_window_words(SegmentWindow& window, LibraryDb& db, double from, double to);

// Index range [first, end) of the window's segments that overlap [from, to]:
// first = the first whose end is >= from, end past the following ones whose
// start is <= to. Lines between them may end before `from`.
std::pair<size_t, size_t> overlapping_segments(const SegmentWindow& window, double from, double to);

}  // namespace wq
