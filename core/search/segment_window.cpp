/*
 * Keeps a stretch of one VOD's lines in memory, ordered by start and id, and parses their words on
 * demand. load_window or read_next_lines brings in lines first; load_window_words then picks those
 * near a time range among the lines present and turns their words into folded tokens. loaded_to
 * records how far in time lines have been read, words_loaded_to how many lines from the front have
 * their words. With leave_times set, word times can stay unparsed until timed_word or timed_words
 * asks for them.
 */
#include "core/search/segment_window.h"

#include <algorithm>
#include <cmath>
#include <compare>
#include <cstring>
#include <functional>
#include <limits>

#include "core/base/fold_text.h"
#include "core/base/short_copy.h"
#include "core/search/query.h"
#include "core/store/row_reader.h"
#include "core/transcripts/words_json.h"

namespace wq {
namespace {

// `with_words`: the statement's fifth column holds the words.
Result<void> append_rows(SegmentWindow& window, sql::Statement& statement, bool with_words) {
  const RowReader read(statement);
  for (;;) {
    auto row = statement.step();
    if (!row) return fail(std::move(row.error()));
    if (!*row) return {};
    WQ_TRY(const int64_t id, read.int64(0));
    WQ_TRY(const double start, read.number(1));
    WQ_TRY(const double end, read.number(2));
    WQ_TRY(const std::string_view text, read.text_view(3));
    std::optional<std::string> words;
    if (with_words) {
      WQ_TRY(words, read.text_checked_by_reader(4));
    }
    window.segments.push_back(new_loaded_segment(id, start, end, text, std::move(words)));
    // Chained row by row, so that ends_by is right for the lines already appended if a later row
    // fails.
    chain_line_ends(window, window.segments.size() - 1);
  }
}

// How far past what is asked a growing window reads: candidates close
// together ask for a few more seconds each time, and one statement for many
// lines costs far less than one for each. Such a window reads its lines'
// words with them, as most will be needed; a window made anew around a lone
// candidate reads only the few it needs, one by one.
constexpr double READ_AHEAD_SECONDS = 240;

// Appends, with their words, the lines `sql` reads after the window's last
// line: ?1 is the VOD, (?2, ?3) the last line's start and id, ?4 is `fourth`.
Result<void> append_after_last(SegmentWindow& window, LibraryDb& db, std::string_view sql, auto fourth) {
  auto statement = db.conn.prepare_cached(sql);
  if (!statement) return fail(std::move(statement.error()));
  // Needs a window with at least one line. The reference is last used by the bind, before
  // append_rows grows the vector and may move its elements.
  const LoadedSegment& last = window.segments.back();
  WQ_CHECK(statement->bind_all(window.vod_id, last.start, last.id, fourth));
  return append_rows(window, *statement, true);
}

}  // namespace

LoadedSegment new_loaded_segment(int64_t id, double start, double end, std::string_view text,
                                 std::optional<std::string> words_json) {
  LoadedSegment segment;
  segment.alphanumeric = has_word_character(text);
  // load_segment_words needs the text only when the word list turns out empty. JSON that opens
  // with an object has an entry, so the copy is spared.
  if (!words_json || !words_json->starts_with("[{")) segment.text = std::string(text);
  segment.words_json = std::move(words_json);
  segment.id = id;
  segment.start = start;
  segment.end = end;
  segment.ends_by = end;
  return segment;
}

// ends_by is the latest end among a line and those before it, so it never falls along the window
// and overlapping_segments can search it by halving. Ends of 10, 30 and 20 give 10, 30 and 30.
// Lines before `first` must be chained already.
void chain_line_ends(SegmentWindow& window, size_t first) {
  for (size_t s = std::max<size_t>(first, 1); s < window.segments.size(); ++s)
    window.segments[s].ends_by = std::max(window.segments[s].end, window.segments[s - 1].ends_by);
}

Result<void> load_segment_words(LoadedSegment& segment, LibraryDb& db, bool leave_times) {
  if (segment.loaded) return {};
  segment.loaded = true;
  const std::string text = std::move(segment.text).value_or(std::string());
  segment.text.reset();
  if (!segment.words_json) {
    auto statement = db.conn.prepare_cached("SELECT words FROM segments WHERE id = ?1");
    if (!statement) return fail(std::move(statement.error()));
    WQ_CHECK(statement->bind_all(segment.id));
    auto row = statement->step();
    if (!row) return fail(std::move(row.error()));
    if (!*row) return fail("no such row");
    WQ_TRY(segment.words_json, RowReader(*statement).text_checked_by_reader(0));
  }
  std::vector<Word> words;
  if (leave_times) {
    WQ_TRY(WordsWithUnreadTimes read, parse_words_json_leaving_times(*segment.words_json));
    words = std::move(read.words);
    // time_at is kept only if some word still has unread times. Left empty, it lets the JSON be
    // released below; otherwise timed_word still needs that JSON.
    if (!std::ranges::all_of(read.time_at, [](size_t at) { return at == TIMES_READ; }))
      segment.time_at = std::move(read.time_at);
  } else {
    WQ_TRY(words, parse_words_json(*segment.words_json));
  }
  if (segment.time_at.empty()) segment.words_json.reset();
  // Without a word list, the pieces of the text all get the times of the whole line: "hay stack"
  // from 10 to 14 becomes two words, both 10 to 14.
  if (words.empty())
    for (std::string& piece : split_at_white_space(text))
      words.push_back({std::move(piece), segment.start, segment.end});
  segment.words = std::move(words);
  segment.tokens.clear();
  segment.tokens.reserve(segment.words.size());
  for (size_t index = 0; index < segment.words.size(); ++index)
    fold_text_spans_to(segment.words[index].text, [&](std::string_view folded, size_t, size_t) {
      // Built in place: a short token moved would be copied a second time.
      SegmentToken& token = segment.tokens.emplace_back();
      token.text.resize_and_overwrite(folded.size(), [&](char* out, size_t size) {
        copy_short(out, folded.data(), size);
        return size;
      });
      // Leads from a token back to its word, since the two lists need not run in step.
      token.word = index;
    });
  return {};
}

// Fills in the times on first use and marks them TIMES_READ, so the JSON is read once per word.
// This writes to the segment despite the const, so threads sharing a segment must not call it at
// the same time.
const Word& timed_word(const LoadedSegment& segment, size_t w) {
  if (w < segment.time_at.size() && segment.time_at[w] != TIMES_READ) {
    read_word_times(*segment.words_json, segment.time_at[w], segment.words[w]);
    segment.time_at[w] = TIMES_READ;
  }
  return segment.words[w];
}

const std::vector<Word>& timed_words(const LoadedSegment& segment) {
  for (size_t w = 0; w < segment.time_at.size(); ++w) timed_word(segment, w);
  return segment.words;
}

Result<void> load_window(SegmentWindow& window, LibraryDb& db, double from, double to) {
  // Only the far edge is compared, so requests are expected to move forward in time.
  if (!window.segments.empty() && window.loaded_to >= from) {
    if (window.loaded_to >= to) return {};
    // With loaded_to at 100, a request up to 130 reads up to 370, and later ones within 370 need
    // no statement. Paging on (start, id) neither skips nor repeats lines that share a start.
    if (!std::isnan(to)) to += READ_AHEAD_SECONDS;
    WQ_CHECK(append_after_last(window, db,
                               "SELECT id, start, end, text, words FROM segments WHERE vod_id = ?1 AND (start, id) > "
                               "(?2, ?3) AND start <= ?4 ORDER BY start, id",
                               to));
  } else {
    window.segments.clear();
    // This counts lines from the front; left as it was, it would pass off the new lines as having
    // their words.
    window.words_loaded_to = 0;
    window.excluded_cache.clear();
    window.cache_from = window.cache_to = 0;
    // Begins at the last line starting at or before `from`, as that one may still be running then.
    // With starts 0, 50 and 100, a request for 60 to 90 reads the line at 50. If no line starts
    // that early, `from` itself is the lower bound.
    auto statement = db.conn.prepare_cached(
        "SELECT id, start, end, text FROM segments\n"
        "                     WHERE vod_id = ?1 AND start <= ?3 AND start >= coalesce(\n"
        "                         (SELECT start FROM segments WHERE vod_id = ?1 AND start <= ?2 ORDER BY "
        "start "
        "DESC LIMIT 1), ?2)\n"
        "                     ORDER BY start, id");
    if (!statement) return fail(std::move(statement.error()));
    WQ_CHECK(statement->bind_all(window.vod_id, from, to));
    WQ_CHECK(append_rows(window, *statement, false));
  }
  if (!std::isnan(to)) window.loaded_to = std::max(window.loaded_to, to);
  return {};
}

Result<bool> read_next_lines(SegmentWindow& window, LibraryDb& db) {
  // A couple of minutes of speech: one statement for many lines.
  constexpr int64_t BATCH = 32;
  const size_t before = window.segments.size();
  if (window.segments.empty()) {
    auto statement = db.conn.prepare_cached(
        "SELECT id, start, end, text, words FROM segments WHERE vod_id = ?1 ORDER BY start, id LIMIT ?2");
    if (!statement) return fail(std::move(statement.error()));
    WQ_CHECK(statement->bind_all(window.vod_id, BATCH));
    WQ_CHECK(append_rows(window, *statement, true));
  } else {
    WQ_CHECK(append_after_last(window, db,
                               "SELECT id, start, end, text, words FROM segments WHERE vod_id = ?1 AND (start, id) > "
                               "(?2, ?3) ORDER BY start, id LIMIT ?4",
                               BATCH));
  }
  const size_t read = window.segments.size() - before;
  // Every line starting before the last one read is in the window; after a
  // short batch, every line of the VOD is.
  const double covered = read < static_cast<size_t>(BATCH)
                             ? std::numeric_limits<double>::infinity()
                             : std::nextafter(window.segments.back().start, -std::numeric_limits<double>::infinity());
  // More lines may share the start of the last one read. A full batch ending at 95.5 therefore
  // covers only up to the double just below it, and load_window asked for 95.5 still reads on.
  window.loaded_to = std::max(window.loaded_to, covered);
  return read > 0;
}

Result<void> load_segments_words(SegmentWindow& window, LibraryDb& db, size_t first, size_t end) {
  const size_t begin = std::max(first, window.words_loaded_to);
  const size_t stop = std::min(std::max(begin, end), window.segments.size());
  for (size_t i = begin; i < stop; ++i) WQ_CHECK(load_segment_words(window.segments[i], db, window.leave_times));
  if (first <= window.words_loaded_to)
    window.words_loaded_to = std::max(window.words_loaded_to, std::min(end, window.segments.size()));
  return {};
}

// Returns a half-open index range; lines that end exactly at `from` or start exactly at `to` are
// included. A short line after a long one can be included without overlapping: with ends 10, 30
// and 20 and `from` at 25, the range begins at the second line and can take in the third.
std::pair<size_t, size_t> overlapping_segments(const SegmentWindow& window, double from, double to) {
  const auto& segments = window.segments;
  const auto first = std::partition_point(segments.begin(), segments.end(),
                                          [&](const LoadedSegment& s) { return s.ends_by < from; });
  const auto end =
      std::partition_point(first, segments.end(), [&](const LoadedSegment& s) { return s.start <= to; });
  return {static_cast<size_t>(first - segments.begin()), static_cast<size_t>(end - segments.begin())};
}

Result<void> load_window_words(SegmentWindow& window, LibraryDb& db, double from, double to) {
  const auto [first, end] = overlapping_segments(window, from, to);
  return load_segments_words(window, db, first, end);
}

}  // namespace wq
