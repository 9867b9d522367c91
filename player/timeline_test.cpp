/*
 * Checks how plans are built, searched by time, snapped to for seeks, compared piece by piece and
 * followed from one piece to the next. Small helpers make pieces with just the fields a test
 * needs. The building and snapping tests run tables of cases and trace the current row, so a
 * failure shows which one broke.
 */
#include "player/timeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace wq {
namespace {

// A piece as (start, end, source or "" for black, media start).
struct Span {
  double start;
  double end;
  std::string source;
  double media_start = 0;
};

// Reduces pieces to what the cases state. A black piece gets an empty source, and the end is start
// plus length, so it can differ from the footage's end by rounding.
std::vector<Span> spans_of(const Plan& plan) {
  std::vector<Span> spans;
  for (const PlanPiece& piece : plan)
    spans.push_back(
        {piece.start, piece.end(), piece.source ? piece.source->string() : "", piece.media_start});
  return spans;
}

// The origin is the timeline time of the file's time 0, so with the default of 0 a piece's media
// start equals its start.
FootagePiece footage(double start, double end, std::string location, double origin = 0) {
  FootagePiece piece;
  piece.start = start;
  piece.end = end;
  piece.location = std::move(location);
  piece.origin = origin;
  return piece;
}

PlanPiece file_piece(double start, double length, double media_start = 0, std::string source = "/v/a.mp4") {
  return PlanPiece{
      .source = std::filesystem::path(source), .start = start, .length = length, .media_start = media_start};
}

PlanPiece black_piece(double start, double length) {
  return PlanPiece{.start = start, .length = length};
}

// Each case gives footage and the whole plan expected from it. In the overlap case the first piece
// runs to 40, so the second, with origin 25, starts there at file time 40 − 25 = 15. In the case
// clipped below the tolerance just 5e-7 s are left after 10, so that piece goes and the next one
// follows without a gap.
TEST(BuildPlan, LaysFootageSideBySideWithBlackGaps) {
  struct Case {
    const char* name;
    double duration;
    std::vector<FootagePiece> footage;
    std::vector<Span> expected;
  };
  const std::vector<Case> cases{
      {"gaps between and after",
       100,
       {footage(0, 30, "a"), footage(50, 80, "b")},
       {{0, 30, "a", 0}, {30, 50, ""}, {50, 80, "b", 50}, {80, 100, ""}}},
      {"overlap cut where the piece before ended",
       60,
       {footage(0, 40, "a"), footage(30, 60, "b", 25)},
       {{0, 40, "a", 0}, {40, 60, "b", 15}}},
      {"footage past the duration cut there", 10, {footage(2, 30, "a", 2)}, {{0, 2, ""}, {2, 10, "a", 0}}},
      {"a piece ending before the cursor is dropped without a gap",
       50,
       {footage(0, 40, "a"), footage(10, 30, "b"), footage(40, 50, "c", 40)},
       {{0, 40, "a", 0}, {40, 50, "c", 0}}},
      {"a piece shorter than 1e-6 after clipping is dropped",
       20,
       {footage(0, 10, "a"), footage(5, 10 + 5e-7, "b"), footage(10, 20, "c", 10)},
       {{0, 10, "a", 0}, {10, 20, "c", 0}}},
      {"no footage: one black piece", 12, {}, {{0, 12, ""}}},
      {"no footage and no duration: nothing", 5e-7, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto spans = spans_of(build_plan(c.duration, c.footage));
    // Stops the test on a wrong count, as the loop below indexes both lists.
    ASSERT_EQ(spans.size(), c.expected.size());
    for (std::size_t index = 0; index < spans.size(); ++index) {
      EXPECT_DOUBLE_EQ(spans[index].start, c.expected[index].start) << index;
      EXPECT_DOUBLE_EQ(spans[index].end, c.expected[index].end) << index;
      EXPECT_EQ(spans[index].source, c.expected[index].source) << index;
      EXPECT_DOUBLE_EQ(spans[index].media_start, c.expected[index].media_start) << index;
    }
  }
}

// The footage starts at 20 and the file's time 0 lies at 18, so the piece opens 2 s into the file.
// It comes second, after the black piece from 0 to 20.
TEST(BuildPlan, KeepsTheFootageOffset) {
  const Plan plan = build_plan(60, {footage(20, 60, "/f/b.mkv", 18)});
  ASSERT_EQ(plan.size(), 2u);
  EXPECT_FALSE(plan[0].source);
  EXPECT_EQ(plan[1].offset, 18);
  EXPECT_EQ(plan[1].media_start, 2);
}

TEST(PieceAt, TakesTheFirstPieceEndingAfterTheTime) {
  const Plan plan{file_piece(0, 10), black_piece(10, 5), file_piece(15, 5)};
  EXPECT_EQ(piece_index_at(plan, 0), 0u);
  EXPECT_EQ(piece_index_at(plan, 9.9), 0u);
  EXPECT_EQ(piece_index_at(plan, 10 - 5e-7), 1u) << "within 1e-6 of the end belongs to the next piece";
  EXPECT_EQ(piece_index_at(plan, 10), 1u);
  EXPECT_EQ(piece_index_at(plan, 19.5), 2u);
  EXPECT_EQ(piece_index_at(plan, 25), 2u) << "past the end: the last piece";
  EXPECT_EQ(piece_index_at(Plan{}, 0), std::nullopt);
  EXPECT_EQ(plan_length(plan), 20);
  EXPECT_EQ(plan_length(Plan{}), 0);
}

// 0.55 s at 25 fps is 13.75 frames, floored to 13, which is 0.52 s. 25 s and infinity end at the
// plan's length of 20, while −3 and NaN count as 0.
TEST(SnapTime, PutsTimesOnTheFrameGridInsideThePlan) {
  const Plan plan{file_piece(0, 10), file_piece(10, 10, 3, "/v/b.mp4")};
  // At 4 fps the grid has 10 and 10.25 but not 10.1, so the grid time for 10.2 lies before the
  // second piece. The two plans differ in whether that piece has a source.
  const Plan late_start{file_piece(0, 10.1), file_piece(10.1, 10, 0, "/v/b.mp4")};
  const Plan black_late_start{file_piece(0, 10.1), black_piece(10.1, 10)};
  struct Case {
    // Points at one of the plans above, which must outlive the table.
    const Plan* plan;
    double t;
    double fps;
    double time;
    double grid;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<Case> cases{
      {&plan, 1.0166, 30, 1.0, 1.0},
      {&plan, 1.0, 30, 1.0, 1.0},
      {&plan, 31.0 / 30, 30, 31.0 / 30, 31.0 / 30},
      {&plan, 0.55, 25, 0.52, 0.52},
      {&plan, -3, 30, 0, 0},
      {&plan, 25, 30, 20, 20},
      {&plan, inf, 30, 20, 20},
      {&plan, nan, 30, 0, 0},
      {&plan, 1.0166, 0, 1.0, 1.0},  // an unusable rate counts as 30
      {&plan, 1.0166, -5, 1.0, 1.0},
      {&plan, 1.0166, nan, 1.0, 1.0},
      // The grid step would leave a piece with a source backwards: its start.
      {&late_start, 10.2, 4, 10.1, 10},
      // A black piece keeps the grid time.
      {&black_late_start, 10.2, 4, 10, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "t " << c.t << " fps " << c.fps);
    const SnappedTime snapped = snap_time(*c.plan, c.t, c.fps);
    EXPECT_NEAR(snapped.time, c.time, 1e-9);
    EXPECT_NEAR(snapped.grid, c.grid, 1e-9);
  }
}

// Each variant changes one field of the base, so a failed check points at that field.
TEST(SamePiece, ComparesWhatIsPlayed) {
  const PlanPiece base = file_piece(5, 10, 2);
  PlanPiece longer = base;
  longer.length = 12;
  PlanPiece other_item = base;
  other_item.item = 4;
  PlanPiece other_file = base;
  other_file.source = "/v/b.mp4";
  PlanPiece other_offset = base;
  other_offset.offset = 1;
  // Paths compare by components, so the doubled slash makes no difference.
  PlanPiece same_path_spelled_differently = base;
  same_path_spelled_differently.source = "/v//a.mp4";
  EXPECT_TRUE(same_piece(base, base));
  EXPECT_TRUE(same_piece(base, same_path_spelled_differently));
  EXPECT_FALSE(same_piece(base, longer));
  EXPECT_FALSE(same_piece(base, other_item));
  EXPECT_FALSE(same_piece(base, other_file));
  EXPECT_FALSE(same_piece(base, other_offset));
  EXPECT_FALSE(same_piece(base, black_piece(5, 10)));
  EXPECT_TRUE(same_piece(black_piece(5, 10), black_piece(5, 10)));

  EXPECT_TRUE(same_place(base, longer)) << "a piece that grew keeps playing";
  EXPECT_TRUE(same_place(base, other_item));
  EXPECT_FALSE(same_place(base, other_file));
  EXPECT_FALSE(same_place(base, black_piece(5, 10)));
}

// Piece 0 ends at 10, where piece 1 begins. Piece 1 ends the plan at 15, so nothing follows it
// until a fresh plan holds a piece reaching past 15.
TEST(NextPiece, MovesToThePieceAtTheEndInTheFreshPlan) {
  const Plan plan{file_piece(0, 10), file_piece(10, 5, 10)};
  auto next = next_piece_in(plan, 0, plan);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->index, 1u);
  EXPECT_EQ(next->position, 10);
  EXPECT_FALSE(next_piece_in(plan, 1, plan)) << "the plan is over";

  // A piece appended while playing is found.
  Plan grown = plan;
  grown.push_back(black_piece(15, 5));
  next = next_piece_in(plan, 1, grown);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->index, 2u);
  EXPECT_EQ(next->position, 15);
}

}  // namespace
}  // namespace wq
