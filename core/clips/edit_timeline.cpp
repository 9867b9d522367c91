/*
 * Maps between VOD seconds and edit time by walking the pieces in play order and adding up the
 * lengths of their kept ranges. The range, position and mark functions share that walk, so they
 * agree on where each kept range starts. Range checks build on the total length, and the default
 * title builds on the checked range and the transcript words under its first piece. The remaining
 * functions read transcript segments and cut one to fit a kept range. Nothing is held between
 * calls; the database is only read.
 */
#include "core/clips/edit_timeline.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "core/base/flicks.h"
#include "core/store/row_reader.h"
#include "core/transcripts/words_json.h"

namespace wq {
namespace {

constexpr double SHORTEST = 0.04;
// Room for the rounding of sums of seconds, far below any tolerance here.
constexpr double ROUNDING = 1e-9;

std::string two_digits(int64_t value) {
  return (value < 10 ? "0" : "") + std::to_string(value);
}

MarkRecord record_of(const MarkRow& mark, double start) {
  MarkRecord record;
  record.id = mark.id;
  record.vod_id = mark.vod_id;
  record.kind = mark.kind;
  record.start = start;
  record.text = mark.text;
  record.category = mark.category;
  record.note = mark.note;
  record.cast = mark.people;
  record.icon = mark.icon;
  record.source = mark.source;
  record.imported_as = mark.imported_as;
  return record;
}

// The edit time of a mark's end placed in kept range `index` starting at
// `edit_start`: it runs on through the piece's later kept ranges, never past
// the piece, and an end in a struck gap is pulled back to the range before.
std::optional<double> placed_end(const std::vector<SecondsRange>& kept, size_t index, double edit_start,
                                 std::optional<double> end) {
  // An end at or before the start of the range gives no end at all.
  if (!end || !(*end > kept[index].first)) return std::nullopt;
  // With 0 to 2 and 3 to 10 kept, a mark starting in the first range and ending at 5 moves on
  // once: edit_start becomes 2 and the result is 2 + 5 - 3 = 4. An end at 2.5 does not reach the
  // second range and is pulled back to 2.
  while (index + 1 < kept.size() && kept[index + 1].first < *end) {
    edit_start += kept[index].second - kept[index].first;
    ++index;
  }
  return edit_start + std::min(*end, kept[index].second) - kept[index].first;
}

// Reads columns by position, so it relies on the select order start, end, text, words.
Result<SegmentWords> segment_from_row(const sql::Statement& statement) {
  const RowReader read(statement);
  SegmentWords segment;
  WQ_TRY(segment.start, read.number(0));
  WQ_TRY(segment.end, read.number(1));
  WQ_TRY(segment.text, read.text(2));
  WQ_TRY(const std::string words, read.text(3));
  WQ_TRY(segment.words, parse_words_json(words));
  return segment;
}

}  // namespace

std::vector<SecondsRange> piece_kept_ranges(const TreePiece& piece) {
  return kept_ranges(piece.start, piece.end, piece.struck);
}

double timeline_length(const std::vector<TreePiece>& pieces) {
  double total = 0;
  for (const TreePiece& piece : pieces)
    for (const auto& [u, v] : piece_kept_ranges(piece)) total += v - u;
  return total;
}

std::vector<RangePiece> edit_range_pieces(const std::vector<TreePiece>& pieces, double from, double to) {
  std::vector<RangePiece> result;
  // Edit time at which the current kept range starts. It has to advance for skipped ranges too, or
  // later ones would map too early.
  double o = 0;
  for (const TreePiece& piece : pieces) {
    std::vector<SecondsRange> stretches;
    for (const auto& [u, v] : piece_kept_ranges(piece)) {
      const double e = std::min(to, o + (v - u));
      const double s = std::max(from, o);
      // For a range kept from 100 to 110 that starts at edit time 20, asking for 23 to 28 gives
      // 103 to 108. Without overlap e - s is negative and fails the same test. The rounding room
      // keeps an overlap of exactly 0.04 s that the sums leave a hair short.
      if (e - s >= SHORTEST - ROUNDING) stretches.emplace_back(u + (s - o), u + (e - o));
      o += v - u;
    }
    if (stretches.empty()) continue;
    RangePiece range{piece.vod_id, stretches.front().first, stretches.back().second, {}, piece.title};
    // The gaps between stretches become the struck parts: 0 to 2 and 3 to 10 turn into 0 to 10
    // with 2 to 3 struck. A stretch dropped as too short between two others disappears into their
    // gap.
    for (size_t i = 1; i < stretches.size(); ++i)
      range.struck.emplace_back(stretches[i - 1].second, stretches[i].first);
    result.push_back(std::move(range));
  }
  return result;
}

std::optional<std::pair<int64_t, double>> edit_time_to_vod(const std::vector<TreePiece>& pieces, double t) {
  if (std::isnan(t)) return std::nullopt;
  double o = 0;
  std::optional<std::pair<int64_t, SecondsRange>> last;
  for (const TreePiece& piece : pieces) {
    for (const auto& [u, v] : piece_kept_ranges(piece)) {
      // Half-open, so a time on a seam belongs to the later range: with 0 to 2 and 3 to 10 kept,
      // edit time 2 answers 3.
      if (o <= t && t < o + (v - u)) return std::pair(piece.vod_id, u + (t - o));
      o += v - u;
      last = std::pair(piece.vod_id, SecondsRange(u, v));
    }
  }
  // By now o is the whole length, which no half-open range contains, so the very end is handled
  // here. A timeline with no kept range has no last and gives none.
  if (last && std::abs(t - o) < 1e-6) {
    const auto& [u, v] = last->second;
    // The max keeps the answer inside a last range shorter than 1 ms.
    return std::pair(last->first, std::max(v - 0.001, u));
  }
  return std::nullopt;
}

std::vector<MarkRecord> place_marks_on_edit(const std::vector<TreePiece>& pieces,
                                            const std::vector<MarkRow>& marks) {
  std::vector<MarkRecord> placed;
  std::unordered_set<int64_t> done;
  double o = 0;
  for (const TreePiece& piece : pieces) {
    const std::vector<SecondsRange> kept = piece_kept_ranges(piece);
    for (const MarkRow& mark : marks) {
      if (mark.vod_id != piece.vod_id || done.contains(mark.id)) continue;
      const double t = seconds_from_flicks(mark.at);
      // Walks this piece's kept ranges afresh for each mark; o itself moves on only after all
      // marks were tried against the piece.
      double edit_start = o;
      for (size_t i = 0; i < kept.size(); ++i) {
        const auto& [u, v] = kept[i];
        std::optional<double> start;
        // Ranges are visited in order, so the first one beginning after a chapter in a struck part
        // is where playing resumes. The test against piece.start keeps out chapters from before
        // the piece. If nothing is kept after the chapter, this piece does not place it and a
        // later piece still may.
        if (u <= t && t < v)
          start = t + edit_start - u;
        else if (mark.kind == "chapter" && piece.start <= t && t < u)
          start = edit_start;
        if (start) {
          MarkRecord record = record_of(mark, *start);
          if (const auto end = placed_end(kept, i, edit_start, mark.end_at); end && *end > *start)
            record.end = end;
          placed.push_back(std::move(record));
          done.insert(mark.id);
          break;
        }
        edit_start += v - u;
      }
    }
    for (const auto& [u, v] : kept) o += v - u;
  }
  // The ids break ties, so marks at the same edit time keep a fixed order whatever order they came
  // in.
  std::stable_sort(placed.begin(), placed.end(), [](const MarkRecord& a, const MarkRecord& b) {
    if (a.start != b.start) return a.start < b.start;
    return a.id < b.id;
  });
  return placed;
}

Result<std::vector<MarkRow>> marks_in_edit_range(LibraryDb& db, int64_t clip_id,
                                                 const std::vector<TreePiece>& pieces, double from,
                                                 double to) {
  WQ_TRY(const auto marks, list_clip_marks(db, clip_id));
  std::vector<MarkRow> result;
  for (const MarkRecord& placed : place_marks_on_edit(pieces, marks)) {
    if (placed.kind == "cut" || !(placed.start >= from && placed.start < to)) continue;
    // Placed marks are built from these same rows, so the search always finds one and the result
    // needs no end check. The rows come out in timeline order.
    const auto row =
        std::find_if(marks.begin(), marks.end(), [&](const MarkRow& m) { return m.id == placed.id; });
    result.push_back(*row);
  }
  return result;
}

Result<void> check_timeline_range(const std::vector<TreePiece>& pieces, double from, double to) {
  const double total = timeline_length(pieces);
  // A timeline whose pieces are struck entirely has length 0 and is refused like one without
  // pieces.
  if (pieces.empty() || !(total > 0)) return fail("Nothing of the edit plays there.");
  // Written as a negated comparison so that NaN on either side is refused as well.
  if (!(from < to) || !std::isfinite(from) || from < 0 || std::isinf(to))
    return fail("A clip has to end after it starts.");
  if (from >= total) return fail("That's past the end of the video.");
  return {};
}

Result<std::vector<TreePiece>> check_edit_range(LibraryDb& db, int64_t clip_id, double from, double to) {
  WQ_TRY(auto pieces, clip_item_tree(db, clip_id));
  WQ_CHECK(check_timeline_range(pieces, from, to));
  return pieces;
}

Result<std::string> edit_range_title(LibraryDb& db, int64_t clip_id, double from, double to) {
  WQ_TRY(const auto pieces, check_edit_range(db, clip_id, from, to));
  const auto ranges = edit_range_pieces(pieces, from, to);
  // A range can pass the check and still map to nothing: from 9.98 on a 10 s timeline only 0.02 s
  // is left, below the shortest overlap.
  if (ranges.empty()) return fail("Nothing of the edit plays there.");
  const RangePiece& first = ranges.front();
  WQ_TRY(const auto words, words_in_vod_range(db, first.vod_id, first.start, first.end));
  // The start is in VOD seconds, so a title without words names the time in the recording, not in
  // the edit.
  return default_clip_title(words, first.start);
}

Result<std::vector<Word>> words_in_vod_range(LibraryDb& db, int64_t vod_id, double from, double to) {
  auto statement = db.conn.prepare_cached(
      "SELECT words FROM segments WHERE vod_id = ?1 AND end > ?2 AND start < ?3 ORDER BY start");
  if (!statement) return fail(std::move(statement.error()));
  WQ_CHECK(statement->bind_all(vod_id, from, to));
  std::vector<Word> result;
  while (true) {
    auto row = statement->step();
    if (!row) return fail(std::move(row.error()));
    if (!*row) break;
    WQ_TRY(const std::string text, RowReader(*statement).text(0));
    WQ_TRY(const auto words, parse_words_json(text));
    // The query selects whole segments that overlap, so their words outside the range are dropped
    // here. A word that ends exactly at from or starts exactly at to is outside.
    for (const Word& word : words)
      if (word.end > from && word.start < to) result.push_back(word);
  }
  return result;
}

std::string default_clip_title(const std::vector<Word>& words, double start) {
  if (!words.empty()) {
    std::string title;
    const size_t count = std::min<size_t>(words.size(), 8);
    for (size_t i = 0; i < count; ++i) {
      if (i) title += ' ';
      title += words[i].text;
    }
    // Exactly eight words get no ellipsis; a ninth is what adds it.
    if (words.size() > 8) title += "\u2026";
    return title;
  }
  // Times past the 64-bit range do not occur in a recording; they clamp.
  const double floored = std::floor(start);
  // Negative and NaN starts become 0, and huge ones are clamped before the cast, which would be
  // undefined for them.
  const int64_t s = !(floored > 0)      ? 0
                    : floored >= 9.2e18 ? int64_t{9'200'000'000'000'000'000}
                                        : int64_t(floored);
  // 3725 s gives 1, 2 and 5, shown as 1:02:05; 65 s stays below an hour and shows as 1:05.
  const int64_t h = s / 3600, m = (s / 60) % 60, r = s % 60;
  if (s < 3600) return "Clip at " + std::to_string(m) + ":" + two_digits(r);
  return "Clip at " + std::to_string(h) + ":" + two_digits(m) + ":" + two_digits(r);
}

Result<std::vector<SegmentWords>> vod_segment_words(LibraryDb& db, int64_t vod_id) {
  auto statement =
      db.conn.prepare_cached("SELECT start, end, text, words FROM segments WHERE vod_id = ?1 ORDER BY start");
  if (!statement) return fail(std::move(statement.error()));
  WQ_CHECK(statement->bind_all(vod_id));
  return collect_rows(*statement, [&](const RowReader&) { return segment_from_row(*statement); });
}

std::optional<SegmentWords> words_in_kept_range(const SegmentWords& segment, double a, double b,
                                                double offset) {
  // A word that reaches over an edge of the range is trimmed to it before it is moved.
  const auto moved = [&](const Word& word) {
    return Word{word.text, std::max(word.start, a) + offset, std::min(word.end, b) + offset};
  };
  // Without word times the text cannot be divided, so it is kept whole.
  if (segment.words.empty()) return SegmentWords{a + offset, b + offset, segment.text, {}};
  // A segment that fits entirely keeps its own text and does not have it rejoined from the words;
  // the slack absorbs rounding at the edges.
  if (a <= segment.start + 1e-6 && b >= segment.end - 1e-6) {
    SegmentWords inside{a + offset, b + offset, segment.text, {}};
    for (const Word& word : segment.words) inside.words.push_back(moved(word));
    return inside;
  }
  SegmentWords part;
  for (const Word& word : segment.words) {
    // The middle decides, so a word across the seam of two adjoining ranges lands in just one. A
    // word from 4.8 to 5.4 has its middle at 5.1 and goes to the range starting at 5, trimmed to
    // start there.
    const double middle = (word.start + word.end) * 0.5;
    if (!(a <= middle && middle < b)) continue;
    if (!part.words.empty()) part.text += ' ';
    part.text += word.text;
    part.words.push_back(moved(word));
  }
  if (part.words.empty()) return std::nullopt;
  part.start = part.words.front().start;
  part.end = part.words.back().end;
  return part;
}

}  // namespace wq
