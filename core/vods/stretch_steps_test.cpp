/*
 * Runs the stretch operations against a real library file and checks the rows they leave behind.
 * Each test builds a RowLibrary, puts stretches and segments in place mostly by direct SQL so that
 * they can start in whatever state the case needs, calls the operation, and then reads back
 * through get_stretch, list_stretches or a scalar query. The tables of cases write an open end as
 * infinity while the database holds NULL, so values pass through end_of on the way in and
 * value_or(OPEN) on the way out.
 */
#include "core/vods/stretch_steps.h"

#include <gtest/gtest.h>

#include <limits>
#include <tuple>

#include "core/store/paths.h"
#include "core/vods/stretch_rows.h"
#include "core/vods/testing/row_fixture.h"

namespace wq {
namespace {

using testing::RowLibrary;

// Infinity equals itself, so a plain double can hold an open end in the case tables and still be
// compared with ==.
constexpr double OPEN = std::numeric_limits<double>::infinity();

std::optional<double> end_of(double end) {
  return end == OPEN ? std::nullopt : std::optional(end);
}

// Inserts the row directly, which skips the duplicate lookup of queue_stretch and allows several
// stretches with one range. Columns not named here keep the schema's defaults. The id has to be
// read before another insert on the same connection replaces it.
int64_t add_stretch(RowLibrary& library, int64_t vod, double start, double end, std::string_view status,
                    std::optional<std::string> model = std::nullopt) {
  library.exec("INSERT INTO stretches (vod_id, start, end, status, model) VALUES (?1, ?2, ?3, ?4, ?5)", vod,
               start, end_of(end), status, model);
  return library.last_id();
}

// Snapping is tested on times alone, so the text is a placeholder and the word list an empty JSON
// array.
void add_segment(RowLibrary& library, int64_t vod, double start, double end) {
  library.exec("INSERT INTO segments (vod_id, start, end, text, words) VALUES (?1, ?2, ?3, 'x', '[]')", vod,
               start, end);
}

// One row is moved through the statuses by SQL, and the id that queue_stretch returns tells
// whether that row was found again or a new one made.
TEST(StretchSteps, QueueingFindsThePendingRequestOfTheSameRange) {
  RowLibrary library;
  LibraryDb& db = library.db();
  const int64_t vod = library.add_vod("7");
  const StretchRecord first = queue_stretch(db, vod, 0, std::nullopt).value();
  EXPECT_EQ(first.status, VodStatus::queued);
  EXPECT_EQ(first.progress, 0);
  // Both ends are absent here. In SQL, NULL = NULL is not true, so the lookup has to match a
  // missing end in some other way than a plain equals sign.
  EXPECT_EQ(queue_stretch(db, vod, 0, std::nullopt)->id, first.id);
  EXPECT_NE(queue_stretch(db, vod, 0, 100.0)->id, first.id);
  // Starts 0.0000001 apart are two requests: the lookup has no tolerance, unlike the merging of
  // done ranges further down.
  EXPECT_NE(queue_stretch(db, vod, 10.0, std::nullopt)->id,
            queue_stretch(db, vod, 10.0000001, std::nullopt)->id);
  for (const char* status : {"downloading", "ready", "transcribing"}) {
    library.exec("UPDATE stretches SET status = ?2 WHERE id = ?1", first.id, status);
    EXPECT_EQ(queue_stretch(db, vod, 0, std::nullopt)->id, first.id) << status;
  }
  for (const char* status : {"paused", "done", "error"}) {
    // Drops the row queued by the pass before, and on the first pass the other ranges queued
    // above. With only the first row left, a count of 2 after queueing proves that exactly one new
    // row was inserted.
    library.exec("DELETE FROM stretches WHERE id != ?1", first.id);
    library.exec("UPDATE stretches SET status = ?2 WHERE id = ?1", first.id, status);
    EXPECT_NE(queue_stretch(db, vod, 0, std::nullopt)->id, first.id) << status;
    EXPECT_EQ(library.scalar("SELECT count(*) FROM stretches"), 2) << status;
  }
}

// The unlisted VOD gets its stretch first and so has the lowest id of all. It would win if
// next_stretch looked at ids alone.
TEST(StretchSteps, NextStretchIsTheOldestOfAListedVod) {
  RowLibrary library;
  LibraryDb& db = library.db();
  const int64_t first_vod = library.add_vod("1");
  const int64_t second_vod = library.add_vod("2");  // higher in the library order
  const int64_t unlisted = library.add_vod("3");
  // Removing the whole clip is what takes the VOD out of the library list; its row in vods and its
  // stretch stay.
  library.exec("DELETE FROM clips WHERE whole_of = ?1", unlisted);
  const int64_t never = add_stretch(library, unlisted, 0, OPEN, "queued");
  const int64_t oldest = add_stretch(library, first_vod, 0, OPEN, "queued");
  add_stretch(library, second_vod, 0, OPEN, "queued");
  add_stretch(library, second_vod, 0, 50, "ready");

  auto next = next_stretch(db, VodStatus::queued, false).value();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->first.id, oldest);
  EXPECT_EQ(next->second.id, first_vod);
  EXPECT_NE(next->first.id, never);
  EXPECT_EQ(next_stretch(db, VodStatus::ready, false).value()->second.id, second_vod);
  // No match is a success holding an empty optional, so the outer result has a value and only the
  // inner one is empty.
  EXPECT_FALSE(next_stretch(db, VodStatus::paused, false).value());

  // Only VODs with a file of their own when asked so.
  EXPECT_FALSE(next_stretch(db, VodStatus::queued, true).value());
  // Only the second VOD gets a source file, so its request is returned although the first VOD's
  // request is older.
  library.exec("UPDATE vods SET source_path = '/videos/b.mp4' WHERE id = ?1", second_vod);
  EXPECT_EQ(next_stretch(db, VodStatus::queued, true).value()->second.id, second_vod);
}

// Covers the widening itself first, then a stretch that has already started, which must keep its
// range.
TEST(StretchSteps, SnappingWidensToStraddlingSegments) {
  // In the last case two segments straddle each edge. Start 65 lies inside 55-66 and 60-70, and
  // the earliest start, 55, is taken; end 120 lies inside 100-121 and 119-140, and the latest end,
  // 140, is taken. An open end has nothing to straddle and stays open.
  const struct {
    double start, end;
    std::vector<std::pair<double, double>> segments;
    double snapped_start, snapped_end;
  } cases[] = {
      {65, 120, {{60, 70}, {118, 125}}, 60, 125},
      {65, 120, {{50, 65}, {120, 130}}, 65, 120},  // touching an edge is not straddling
      {65, OPEN, {{60, 70}, {118, 125}}, 60, OPEN},
      {65, 120, {{55, 66}, {60, 70}, {100, 121}, {119, 140}}, 55, 140},
  };
  for (const auto& c : cases) {
    RowLibrary library;
    const int64_t vod = library.add_vod("1");
    for (const auto& [from, to] : c.segments) add_segment(library, vod, from, to);
    const int64_t id = add_stretch(library, vod, c.start, c.end, "queued");
    const StretchRecord snapped = snap_stretch(library.db(), id).value();
    EXPECT_EQ(std::pair(snapped.start, snapped.end), std::pair(c.snapped_start, end_of(c.snapped_end)));
    // The row is read again because the widened range must be stored as well as returned.
    const StretchRecord stored = *get_stretch(library.db(), id).value();
    EXPECT_EQ(std::pair(stored.start, stored.end), std::pair(c.snapped_start, end_of(c.snapped_end)));
  }

  RowLibrary library;
  const int64_t vod = library.add_vod("1");
  add_segment(library, vod, 60, 70);
  const int64_t started = add_stretch(library, vod, 65, 120, "queued");
  // A reached value marks the stretch as started, so the start stays at 65 although the segment
  // 60-70 straddles it. Once clear_stretch_reached has removed the value, the same call widens the
  // start to 60.
  library.exec("UPDATE stretches SET reached = 66 WHERE id = ?1", started);
  EXPECT_EQ(snap_stretch(library.db(), started)->start, 65);
  ASSERT_TRUE(clear_stretch_reached(library.db(), started));
  EXPECT_EQ(snap_stretch(library.db(), started)->start, 60);
  EXPECT_EQ(snap_stretch(library.db(), 999).error().text(), "That request is gone.");
}

TEST(StretchSteps, StatusModelAndAudioFile) {
  RowLibrary library;
  LibraryDb& db = library.db();
  const int64_t vod = library.add_vod("12");
  const int64_t id = add_stretch(library, vod, 0, OPEN, "queued");
  ASSERT_TRUE(set_stretch_status(db, id, VodStatus::error, 0.25, "It broke."));
  ASSERT_TRUE(set_stretch_model(db, id, "m"));
  ASSERT_TRUE(set_stretch_status(db, 999, VodStatus::paused, 0, std::nullopt));  // no row, no failure
  StretchRecord stretch = *get_stretch(db, id).value();
  EXPECT_EQ(std::tuple(stretch.status, stretch.progress, stretch.error, stretch.model),
            std::tuple(VodStatus::error, 0.25, std::optional<std::string>("It broke."),
                       std::optional<std::string>("m")));

  const std::string work = path_text(work_dir(db.paths.root));
  const std::string name = std::to_string(vod) + ".s" + std::to_string(id);
  const std::string right = work + "/" + name + ".m4a";
  // The second path ends in the bare name, such as 1.s1, so what follows its last dot, s1, is read
  // as the extension. The expected path is then 1.s1.s1, which is why the message shows the
  // stretch part twice. The first path has no dot in its file name, and the third has the right
  // name in the wrong folder.
  const struct {
    std::string path;
    std::string error;
  } refused[] = {
      {work + "/" + std::to_string(vod) + "s" + std::to_string(id), "has no extension"},
      {work + "/" + name,
       "isn't where the library keeps it (" + work + "/" + name + ".s" + std::to_string(id)},
      {"/elsewhere/" + name + ".m4a", "isn't where the library keeps it (" + right + ")"},
  };
  for (const auto& c : refused) {
    auto stored = store_stretch_audio(db, id, c.path);
    ASSERT_FALSE(stored) << c.path;
    EXPECT_NE(stored.error().text().find(c.error), std::string::npos) << stored.error().text();
  }
  ASSERT_TRUE(store_stretch_audio(db, id, right));
  EXPECT_EQ(get_stretch(db, id).value()->audio_file, right);
  // Looks at the raw columns, since both the full path and the extension have to be written, and
  // both cleared again below.
  EXPECT_EQ(library.scalar("SELECT audio = ?2 AND audio_ext = 'm4a' FROM stretches WHERE id = ?1", id, right),
            1);
  ASSERT_TRUE(store_stretch_audio(db, id, std::nullopt));
  EXPECT_EQ(library.scalar("SELECT audio IS NULL AND audio_ext IS NULL FROM stretches WHERE id = ?1", id), 1);
  // A missing row is a failure here even when there is only a record to clear, while
  // set_stretch_status above accepts one.
  EXPECT_FALSE(store_stretch_audio(db, 999, std::nullopt));
}

// A row of a merge case, used for input and for the expected result. The id matters only for
// input; results carry 0 because finishing replaces rows.
struct Done {
  int64_t id;
  double start, end;
  const char* model;
  bool operator==(const Done&) const = default;
};

TEST(StretchSteps, FinishingMergesTheDoneRanges) {
  const struct {
    const char* name;
    std::vector<Done> done;    // the last one is the stretch that finishes
    std::vector<Done> merged;  // ids are not compared
  } cases[] = {
      {"same model joins", {{1, 0, 100, "A"}, {2, 50, 150, "A"}}, {{0, 0, 150, "A"}}},
      {"other model cuts", {{1, 0, 100, "A"}, {2, 50, 150, "B"}}, {{0, 0, 50, "A"}, {0, 50, 150, "B"}}},
      {"finished wins over a newer id",
       {{5, 40, 100, "A"}, {3, 0, 60, "B"}},
       {{0, 0, 60, "B"}, {0, 60, 100, "A"}}},
      {"tiny gap joins", {{1, 0, 100, "A"}, {2, 100.0000005, 200, "A"}}, {{0, 0, 200, "A"}}},
      {"real gap stays",
       {{1, 0, 100, "A"}, {2, 100.01, 200, "A"}},
       {{0, 0, 100, "A"}, {0, 100.01, 200, "A"}}},
      {"open end", {{1, 30, OPEN, "A"}, {2, 0, 50, "A"}}, {{0, 0, OPEN, "A"}}},
      {"crumb disappears", {{1, 0, 100.0000001, "A"}, {2, 0, 100, "B"}}, {{0, 0, 100, "B"}}},
      {"newer wins among older",
       {{1, 0, 100, "A"}, {2, 20, 30, "B"}, {3, 200, 300, "A"}},
       {{0, 0, 20, "A"}, {0, 20, 30, "B"}, {0, 30, 100, "A"}, {0, 200, 300, "A"}}},
  };
  for (const auto& c : cases) {
    RowLibrary library;
    const int64_t vod = library.add_vod("1");
    // The loop must go by reference: the finishing stretch is recognised by its address being that
    // of the last element.
    for (const Done& done : c.done) {
      // Every row gets a reached value and an audio extension, so that the check below can show
      // that finished rows carry neither.
      library.exec(
          "INSERT INTO stretches (id, vod_id, start, end, status, model, reached, audio_ext) VALUES (?1, "
          "?2, ?3, ?4, ?5, ?6, 1, 'm4a')",
          done.id, vod, done.start, end_of(done.end), &done == &c.done.back() ? "transcribing" : "done",
          std::string(done.model));
    }
    ASSERT_TRUE(mark_stretch_done(library.db(), c.done.back().id)) << c.name;
    std::vector<Done> merged;
    const auto stretches = list_stretches(library.db(), vod).value();
    for (const StretchRecord& s : stretches) {
      EXPECT_EQ(std::tuple(s.status, s.progress, s.reached, s.audio_file),
                std::tuple(VodStatus::done, 1.0, std::nullopt, std::nullopt))
          << c.name;
      // The rows are compared in the order list_stretches returns them, so the expected ranges are
      // written by ascending start.
      merged.push_back({0, s.start, s.end.value_or(OPEN), s.model ? (*s.model == "A" ? "A" : "B") : ""});
    }
    EXPECT_EQ(merged, c.merged) << c.name;
  }
}

// Four ways to stop: partly transcribed, reached equal to the start, never started, and no such
// row.
TEST(StretchSteps, StoppingKeepsTheTranscribedPart) {
  RowLibrary library;
  LibraryDb& db = library.db();
  const int64_t vod = library.add_vod("1");
  add_stretch(library, vod, 0, 60, "done", "A");
  const int64_t partly = add_stretch(library, vod, 60, 120, "transcribing", "A");
  // Of 60-120, the part up to 80 is kept as done. It touches the done range 0-60 of the same
  // model, so the two end as the single row 0-80 checked below.
  library.exec("UPDATE stretches SET reached = 80 WHERE id = ?1", partly);
  const int64_t at_start = add_stretch(library, vod, 200, 300, "ready");
  // Reached equals the start, so nothing was transcribed and the row must go just like the one
  // without a reached value.
  library.exec("UPDATE stretches SET reached = 200 WHERE id = ?1", at_start);
  const int64_t unstarted = add_stretch(library, vod, 400, 500, "queued");

  for (int64_t id : {partly, at_start, unstarted, int64_t{999}}) ASSERT_TRUE(stop_stretch(db, id));
  const auto left = list_stretches(db, vod).value();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(std::tuple(left[0].start, left[0].end, left[0].status),
            std::tuple(0.0, std::optional(80.0), VodStatus::done));
}

TEST(StretchSteps, RestartResetsInterruptedSteps) {
  RowLibrary library;
  const int64_t vod = library.add_vod("1");
  const char* statuses[] = {"queued", "downloading", "ready", "transcribing", "paused", "done", "error"};
  // Matches statuses position by position; only downloading and transcribing change.
  const char* after[] = {"queued", "queued", "ready", "ready", "paused", "done", "error"};
  for (const char* status : statuses) {
    add_stretch(library, vod, 0, OPEN, status);
    // Progress and reached are set on each row to show that the reset changes the status alone, so
    // a transcription can go on from where it stopped.
    library.exec("UPDATE stretches SET progress = 0.5, reached = 10 WHERE id = ?1", library.last_id());
  }
  ASSERT_TRUE(reset_interrupted_stretches(library.db()));
  auto all = list_stretches(library.db(), vod).value();
  // Ids ascend in the order of insertion, so sorting by id lines the rows up with the two arrays
  // whatever order the list came in.
  std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  ASSERT_EQ(all.size(), std::size(after));
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(status_name(all[i].status), after[i]) << statuses[i];
    EXPECT_EQ(std::pair(all[i].progress, all[i].reached), std::pair(0.5, std::optional(10.0))) << statuses[i];
  }
}

}  // namespace
}  // namespace wq
