// An edit's stretches found in files whose time line doesn't begin at the
// VOD's 0: footage downloaded from a later point of a VOD with no file of its
// own. Each segment is read on its file's own time line.

#include "core/renders/edit_segments.h"

#include <gtest/gtest.h>

#include "core/footage/footage_key.h"
#include "core/testing/scoped_env.h"
#include "core/vods/testing/row_fixture.h"

namespace wq {
namespace {

class EditSegmentsTest : public ::testing::Test {
 protected:
  EditSegmentsTest() {
    vod = library.add_vod("v1", 4000.0);
    places = {dir.path(), "http://127.0.0.1:9", "tok", [] { return std::optional<RunningFootage>(); }};
  }
  std::string add_footage(double start, double end) {
    const auto path = footage_file_path(dir.path(), footage_key(vod, start, end));
    testing::write_file(path, "footage");
    return path.string();
  }
  TreePiece piece(double start, double end, std::vector<SecondsRange> struck = {}) {
    TreePiece made;
    made.title = "Piece";
    made.vod_id = vod;
    made.start = start;
    made.end = end;
    made.struck = std::move(struck);
    return made;
  }

  testing::RowLibrary library;
  testing::TempDir dir;
  int64_t vod = 0;
  FootagePlaces places;
};

TEST_F(EditSegmentsTest, StretchesAreReadOnEachFilesOwnTimeLine) {
  // Footage from 100 s (used from 110 s on) and from 290 s (from 300 s on).
  const std::string early = add_footage(100, 300), late = add_footage(290, 600);
  const auto segments = edit_render_segments(
      places, library.db(), {piece(150, 160, {{152, 153}}), piece(295, 310), piece(120, 121)});
  ASSERT_TRUE(segments) << segments.error().text();
  EXPECT_EQ(*segments, (std::vector<RenderSegment>{
                           {early, 50, 52},
                           {early, 53, 60},
                           {early, 195, 200},  // to the end of the first file
                           {late, 10, 20},     // on from where the second is used
                           {early, 20, 21},
                       }));
}

TEST_F(EditSegmentsTest, AStretchNoFileCoversFailsUnlessItIsAHole) {
  add_footage(100, 300);
  const auto missing = edit_render_segments(places, library.db(), {piece(305, 306)});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "The footage of \u201cPiece\u201d isn't here yet.");
  TreePiece hole = piece(295, 306);
  hole.hole = true;
  const auto black = edit_render_segments(places, library.db(), {hole});
  ASSERT_TRUE(black) << black.error().text();
  ASSERT_EQ(black->size(), 2u);
  EXPECT_EQ((*black)[0].start, 195);
  EXPECT_FALSE((*black)[1].file);
  EXPECT_NEAR((*black)[1].end - (*black)[1].start, 6, 1e-9);
}

}  // namespace
}  // namespace wq
