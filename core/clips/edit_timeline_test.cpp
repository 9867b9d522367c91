/*
 * Pins down how an edit's own clock, which starts at 0 and runs only through the kept parts of its
 * pieces, maps to times in the VODs and back. The first five tests feed hand-built pieces, marks
 * and words to plain functions and compare the results with literals. The last one goes through a
 * library database, where the edit, its piece and the transcript segment have to be stored before
 * a range can be checked or titled.
 */
#include "core/clips/edit_timeline.h"

#include <gtest/gtest.h>

#include "core/clips/testing/model_fixture.h"

namespace wq {
namespace {

// Start, end and struck ranges are all in VOD seconds, so a struck range is not relative to its
// piece: piece(1, 10, 20, {{12, 14}}) plays 10 to 12 and 14 to 20.
TreePiece piece(int64_t vod, double start, double end, std::vector<SecondsRange> struck = {},
                std::string title = "") {
  TreePiece p;
  p.vod_id = vod;
  p.start = start;
  p.end = end;
  p.struck = std::move(struck);
  p.title = std::move(title);
  return p;
}

MarkRow mark(int64_t id, int64_t vod, std::string kind, double at, std::optional<double> end = std::nullopt) {
  MarkRow m;
  m.id = id;
  m.vod_id = vod;
  m.kind = std::move(kind);
  m.at = flicks_from_seconds(at);
  m.end_at = end;
  return m;
}

TEST(EditTimeline, RangesOfTheTimelineAsVodRanges) {
  // Piece 1 plays (0,2), (3,5), (6,10) of VOD 1; piece 2 plays (100,110) of VOD 2.
  const std::vector<TreePiece> pieces = {piece(1, 0, 10, {{2, 3}, {5, 6}}, "one"),
                                         piece(2, 100, 110, {}, "two")};
  // Piece 1 plays 2 + 2 + 4 = 8 s, so edit time 9 lies 1 s into piece 2, at 101. A result keeps
  // its piece's struck ranges and title instead of being split at the gaps.
  const auto spanning = edit_range_pieces(pieces, 1, 9);
  ASSERT_EQ(spanning.size(), 2u);
  EXPECT_EQ(spanning[0], (RangePiece{1, 1, 10, {{2, 3}, {5, 6}}, "one"}));
  EXPECT_EQ(spanning[1], (RangePiece{2, 100, 101, {}, "two"}));
  EXPECT_TRUE(edit_range_pieces(pieces, 7.961, 20).size() == 1);  // 0.039 s of piece 1 counts as nothing
  // The 0.04 s left of piece 1 is the shortest stretch that still counts.
  EXPECT_EQ(edit_range_pieces(pieces, 7.96, 20).front().vod_id, 1);
  // An open piece of a VOD without a duration has no length.
  EXPECT_TRUE(edit_range_pieces({piece(3, 5, 0)}, 0, 100).empty());
}

TEST(EditTimeline, EditTimeToVodTime) {
  // Piece 1 plays 0 to 2 and 3 to 10, 9 s in all, and piece 2 another 10 s, so the edit ends at
  // 19.
  const std::vector<TreePiece> pieces = {piece(1, 0, 10, {{2, 3}}), piece(2, 100, 110)};
  using Answer = std::optional<std::pair<int64_t, double>>;
  struct Case {
    double t;
    Answer answer;
  };
  // A time on a boundary belongs to what plays next: 2 gives 3, after the gap, and 9 gives the
  // start of piece 2. 8.5 is 6.5 s into the range from 3, hence 9.5. The edit's end answers 1 ms
  // before the last piece's end, with less than a microsecond of slack beyond it.
  const Case cases[] = {
      {0, Answer({1, 0})},
      {2, Answer({1, 3})},
      {8.5, Answer({1, 9.5})},
      {9, Answer({2, 100})},
      {19, Answer({2, 110 - 0.001})},
      {19 + 5e-7, Answer({2, 110 - 0.001})},
      {19 + 1e-6, std::nullopt},
      {-0.5, std::nullopt},
      {std::nan(""), std::nullopt},
  };
  for (const Case& c : cases) {
    const auto answer = edit_time_to_vod(pieces, c.t);
    // Has to be an ASSERT: going on after a mismatch would dereference an empty expected answer
    // below.
    ASSERT_EQ(answer.has_value(), c.answer.has_value()) << c.t;
    if (answer) {
      EXPECT_EQ(answer->first, c.answer->first) << c.t;
      EXPECT_NEAR(answer->second, c.answer->second, 1e-9) << c.t;
    }
  }
  EXPECT_EQ(edit_time_to_vod({}, 0), std::nullopt);
}

TEST(EditTimeline, PlacingMarks) {
  // VOD 1 plays (10,12) and (14,20) as edit 0..8; VOD 1 again from 30 to 40 as 8..18.
  const std::vector<TreePiece> pieces = {piece(1, 10, 20, {{12, 14}}), piece(1, 30, 40)};
  const std::vector<MarkRow> marks = {
      mark(1, 1, "chapter", 13),          // struck gap: lands where playing resumes
      mark(2, 1, "highlight", 13),        // struck gap: not placed
      mark(3, 1, "highlight", 11, 13),    // end in the gap: pulled back to 12
      mark(4, 1, "highlight", 15, 35),    // end beyond the piece: its last kept range
      mark(5, 1, "cut", 35),              // second piece
      mark(6, 2, "cut", 11),              // a VOD nothing plays
      mark(7, 1, "chapter", 5),           // before every piece
      mark(8, 1, "chapter", 14),          // same edit time as mark 1: after it by id
      mark(9, 1, "highlight", 11, 10.5),  // end before its start: no end
  };
  const auto placed = place_marks_on_edit(pieces, marks);
  std::vector<std::tuple<int64_t, double, std::optional<double>>> got;
  for (const MarkRecord& m : placed) got.emplace_back(m.id, m.start, m.end);
  using Row = std::tuple<int64_t, double, std::optional<double>>;
  // Sorted by edit start, then by id. Mark 4 starts at 2 + (15 - 14) = 3 and its end is held at 8,
  // where the first piece stops; mark 5 lands at 8 + (35 - 30) = 13. Marks 2, 6 and 7 have no
  // place and are absent.
  EXPECT_EQ(got, (std::vector<Row>{{3, 1, 2},
                                   {9, 1, std::nullopt},
                                   {1, 2, std::nullopt},
                                   {8, 2, std::nullopt},
                                   {4, 3, 8},
                                   {5, 13, std::nullopt}}));
}

TEST(EditTimeline, DefaultTitles) {
  const auto words = [](size_t count) {
    std::vector<Word> list;
    for (size_t i = 0; i < count; ++i) list.push_back({"w" + std::to_string(i + 1), 0, 1});
    return list;
  };
  struct Case {
    std::vector<Word> words;
    double start;
    std::string title;
  };
  // Up to eight words are used whole, and a ninth is replaced by an ellipsis. Without words the
  // start is cut down to full seconds, not rounded, and the hour appears from 3600 on; a negative
  // or NaN start counts as 0.
  const Case cases[] = {
      {words(8), 0, "w1 w2 w3 w4 w5 w6 w7 w8"},
      {words(9), 0, "w1 w2 w3 w4 w5 w6 w7 w8\u2026"},
      {{}, 65.9, "Clip at 1:05"},
      {{}, 3725, "Clip at 1:02:05"},
      {{}, 3599.9, "Clip at 59:59"},
      {{}, 3600, "Clip at 1:00:00"},
      {{}, -4, "Clip at 0:00"},
      {{}, std::nan(""), "Clip at 0:00"},
  };
  for (const Case& c : cases) EXPECT_EQ(default_clip_title(c.words, c.start), c.title);
}

TEST(EditTimeline, SegmentsOnAKeptRange) {
  const SegmentWords segment{10, 14, "a b c", {{"a", 10, 11}, {"b", 11, 13}, {"c", 13, 14}}};
  // The last argument is added to the VOD times, so 10.5 comes out as 110.5. Words a and b are
  // trimmed to the range, and c, which starts at 13, falls outside it.
  const auto part = words_in_kept_range(segment, 10.5, 12.5, 100);
  ASSERT_TRUE(part);
  EXPECT_EQ(part->text, "a b");
  EXPECT_EQ(part->words, (std::vector<Word>{{"a", 110.5, 111}, {"b", 111, 112.5}}));
  EXPECT_EQ(part->start, 110.5);
  EXPECT_EQ(part->end, 112.5);
  const auto inside = words_in_kept_range(segment, 10 + 5e-7, 14, 0);
  EXPECT_EQ(inside->text, "a b c");
  // Only 0.4 s of the 1 s word c is left here, too little to keep it, though half of a was enough
  // above. With no word left there is no segment at all.
  EXPECT_EQ(words_in_kept_range(segment, 13.6, 14, 0), std::nullopt);
}

TEST(EditTimeline, CheckingARangeAndTitlingIt) {
  testing::ModelLibrary library;
  const int64_t vod = library.add_vod("a");
  library.exec("INSERT INTO segments (vod_id, start, end, text, words) VALUES (?1, 20, 22, 'hi there', ?2)",
               vod, R"([{"text":"hi","start":20,"end":21},{"text":"there","start":21,"end":22}])");
  const int64_t edit = library.new_edit();
  struct Case {
    double from, to;
    const char* message;
  };
  const int64_t empty = library.new_edit();
  // Asked before any piece exists: an edit without pieces has a message of its own, even for a
  // well-formed range.
  EXPECT_EQ(check_edit_range(library.db(), empty, 0, 1).error().text(), "Nothing of the edit plays there.");
  // Edit time 0 to 10 now plays VOD time 15 to 25, so the words at 20 to 22 are heard at edit time
  // 5 to 7.
  library.piece(edit, vod, 15, 25);
  for (const Case c :
       {Case{0, 0, "A clip has to end after it starts."}, Case{-1, 2, "A clip has to end after it starts."},
        Case{0, INFINITY, "A clip has to end after it starts."},
        Case{10, 11, "That's past the end of the video."}}) {
    auto refused = check_edit_range(library.db(), edit, c.from, c.to);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), c.message);
  }
  // Only the start has to lie inside the edit; a finite end far beyond it is accepted, and
  // negative zero counts as 0.
  EXPECT_TRUE(check_edit_range(library.db(), edit, -0.0, 1e9));
  EXPECT_EQ(edit_range_title(library.db(), edit, 4, 10).value(), "hi there");
  // Edit time 0 to 2 is VOD time 15 to 17, where nothing is said. The title then names the VOD
  // time, not the edit time.
  EXPECT_EQ(edit_range_title(library.db(), edit, 0, 2).value(), "Clip at 0:15");
}

}  // namespace
}  // namespace wq
