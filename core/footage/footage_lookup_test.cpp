/*
 * Checks which files the lookups choose for a range, using a library with one VOD of 4000 s and
 * small stand-alone files in a temporary folder. The fixture's `running` plays the download in
 * progress, so no download takes place. The tests go from the VOD's own file to single footage
 * files, stitched ranges, the marks left by a use and the growing file.
 */
#include "core/footage/footage_lookup.h"

#include <gtest/gtest.h>

#include "core/base/file_facts.h"
#include "core/library_files/library_files.h"
#include "core/store/paths.h"
#include "core/storyboards/storyboard_files.h"
#include "core/testing/scoped_env.h"
#include "core/vods/testing/row_fixture.h"

namespace wq {
namespace {

namespace fs = std::filesystem;

class FootageLookupTest : public ::testing::Test {
 protected:
  FootageLookupTest() {
    vod = library.add_vod("v1", 4000.0);
    // The lambda reads the member at each call, so a test can set or change `running` between
    // lookups.
    places = {dir.path(), "http://127.0.0.1:9", "tok", [this] { return running; }};
  }
  // A footage file of the range [start, end] seconds.
  std::string add_footage(double start, double end) {
    // The range is carried by the name alone, so the contents needn't be real video.
    fs::path path = footage_file_path(dir.path(), footage_key(vod, start, end));
    testing::write_file(path, "footage");
    return path.string();
  }
  // Reduces pieces to their ranges; locations and origins are checked separately.
  std::vector<std::pair<double, double>> spans(const std::vector<FootagePiece>& pieces) {
    std::vector<std::pair<double, double>> result;
    for (const FootagePiece& piece : pieces) result.emplace_back(piece.start, piece.end);
    return result;
  }

  testing::RowLibrary library;
  testing::TempDir dir;
  int64_t vod = 0;
  std::optional<RunningFootage> running;
  FootagePlaces places;
};

TEST_F(FootageLookupTest, AVodsOwnFileCoversEverything) {
  // Also covers the range asked for below, to show that the VOD's own file goes first.
  add_footage(0, 300);
  testing::write_file(dir / "own.mp4", "video");
  library.exec("UPDATE vods SET source_path = ? WHERE id = ?", (dir / "own.mp4").string(), vod);
  EXPECT_EQ(find_footage(places, library.db(), vod, 10, 20),
            (FoundFootage{(dir / "own.mp4").string(), {}, 0}));
  EXPECT_EQ(footage_for_range(places, library.db(), vod, 10, 20),
            (std::vector<FootagePiece>{{10, 20, (dir / "own.mp4").string(), {}, 0}}));
  // Gone from its place: the footage answers instead.
  fs::remove(dir / "own.mp4");
  EXPECT_EQ(find_footage(places, library.db(), vod, 10, 20)->origin, 0);
  // The key tells the two apart: a footage file has one, the VOD's own file doesn't.
  EXPECT_TRUE(find_footage(places, library.db(), vod, 10, 20)->key);
}

TEST_F(FootageLookupTest, OneFileForARangeFromItsUsableStart) {
  const std::string early = add_footage(0, 300), late = add_footage(290, 600);
  // A name whose start isn't a number must not count as footage.
  testing::write_file(footage_dir(dir.path()) / (std::to_string(vod) + "-abc-5.mkv"), "x");
  // An unfinished part file must not count either: taken as footage, it would cover the 0 to 900
  // case.
  testing::write_file(footage_part_file_path(dir.path(), footage_key(vod, 0, 900)), "x");
  // The early file serves up to 300 and the late one, which starts at 290, from 300 on. So 295 to
  // 310 fits neither: one ends too soon and the other begins too late.
  struct Case {
    double from, to;
    std::optional<std::string> location;
  } cases[] = {
      {0, 300, early}, {10, 200, early}, {300, 400, late}, {295, 310, std::nullopt}, {0, 900, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + "-" + std::to_string(c.to));
    auto found = find_footage(places, library.db(), vod, c.from, c.to);
    ASSERT_EQ(found.has_value(), c.location.has_value());
    if (found) {
      EXPECT_EQ(found->location, *c.location);
    }
  }
  // The origin is the file's own start, not its usable start of 300, because seeking counts from
  // the file's time 0.
  EXPECT_EQ(find_footage(places, library.db(), vod, 300, 400)->origin, 290);
  EXPECT_EQ(find_footage(places, library.db(), vod + 1, 0, 10), std::nullopt);
}

TEST_F(FootageLookupTest, RangesAreStitchedAndGapsLeftOut) {
  const std::string a = add_footage(0, 150), b = add_footage(90, 300), c = add_footage(340, 500);
  // The files are usable over 0 to 150, 100 to 300 and 350 to 500. At 150 the second takes over;
  // at 300 nothing fits, so the walk jumps to 350, and the last piece is cut at 400.
  auto pieces = footage_for_range(places, library.db(), vod, 0, 400);
  EXPECT_EQ(spans(pieces), (std::vector<std::pair<double, double>>{{0, 150}, {150, 300}, {350, 400}}));
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[1].location, b);
  EXPECT_EQ(pieces[1].origin, 90);
  EXPECT_EQ(pieces[2].location, c);
  // Nothing covers 310, and the next start, 350, lies past the end of the range.
  EXPECT_TRUE(footage_for_range(places, library.db(), vod, 310, 330).empty());
  // Of the files, only the second covers [100, 200] alone.
  EXPECT_EQ(find_footage(places, library.db(), vod, 100, 200)->location, b);
}

// A use marks the file's access time, so the sweep passes it over, and
// leaves the stamp a storyboard of it keeps, so the board stays current.
TEST_F(FootageLookupTest, UsingFootageKeepsItsStoryboardCurrent) {
  const std::string file = add_footage(0, 300);
  const auto long_ago = std::chrono::system_clock::now() - std::chrono::hours(5);
  // Both times are set back five hours: a new access time then stands out, and a modified time
  // touched by mistake would change the stamp.
  ASSERT_TRUE(touch_file(file, long_ago));
  ASSERT_TRUE(mark_file_used(file, long_ago));
  const auto stamp = media_file_stamp(file);
  ASSERT_TRUE(stamp);

  ASSERT_EQ(footage_for_range(places, library.db(), vod, 0, 200).size(), 1u);
  const auto after_range = file_facts(file);
  ASSERT_TRUE(after_range);
  EXPECT_GT(after_range->accessed, long_ago + std::chrono::hours(4));
  // Set back again so that find_footage has to make its own mark rather than pass on the one
  // before.
  ASSERT_TRUE(mark_file_used(file, long_ago));
  ASSERT_TRUE(find_footage(places, library.db(), vod, 10, 20));
  EXPECT_GT(file_facts(file)->accessed, long_ago + std::chrono::hours(4));
  EXPECT_EQ(media_file_stamp(file).value_or(MediaStamp{}), *stamp);
}

TEST_F(FootageLookupTest, TheDownloadInProgressIsReachedThroughTheMediaServer) {
  const fs::path part = dir / "work" / "footage-x.mkv.part";
  testing::write_file(part, "growing");
  // Usable from 130, which is 120 plus the lead-in, up to 164.3, which is a second short of what
  // plays.
  running = RunningFootage{part, vod, 120, 600, 165.3};
  const std::string key = footage_key(vod, 120, 600);
  const std::string url = "http://127.0.0.1:9/tok/footage/" + key;

  auto pieces = footage_for_range(places, library.db(), vod, 130, 200);
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pieces[0].start, 130);
  // The range asked for goes on to 200, but the piece stops where the growing file does.
  EXPECT_NEAR(pieces[0].end, 164.3, 1e-9);
  EXPECT_EQ(pieces[0].location, url);
  EXPECT_EQ(pieces[0].origin, 120);
  EXPECT_EQ(find_footage(places, library.db(), vod, 130, 160), (FoundFootage{url, key, 120}));
  // Not before its usable start, not past what plays, not a 1 ms range.
  EXPECT_EQ(find_footage(places, library.db(), vod, 125, 160), std::nullopt);
  EXPECT_EQ(find_footage(places, library.db(), vod, 130, 170), std::nullopt);
  // The bounds are exactly one tolerance apart, which counts as empty.
  EXPECT_EQ(find_footage(places, library.db(), vod, 140, 140.001), std::nullopt);
  EXPECT_TRUE(footage_for_range(places, library.db(), vod, 140, 140.001).empty());
  // Another VOD's download answers nothing here.
  running->vod_id = vod + 1;
  EXPECT_EQ(find_footage(places, library.db(), vod, 130, 160), std::nullopt);
}

}  // namespace
}  // namespace wq
