// Putting clips of ranges on a bar: reuse within 1 ms, piece clips, the
// render sent back to be made when it failed or no longer fits, the range's
// refusals, and one transaction for the whole call.

#include "core/bars/range_clips.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/clips/clip_rows.h"
#include "core/clips/revision_check.h"
#include "core/clips/testing/model_fixture.h"

namespace wq {
namespace {

const ClipEncoding h264{ClipCodec::h264, ClipQuality::standard};

class RangeClipsTest : public ::testing::Test {
 protected:
  RangeClipsTest() {
    vod = library.add_vod("1", 600.0, "Ferry talk");
    library.exec("INSERT INTO segments (vod_id, start, end, text, words) VALUES (?1, 10, 12, 'x', ?2)", vod,
                 R"([{"text":"one","start":10,"end":10.5},{"text":"two","start":10.5,"end":11},)"
                 R"({"text":"three","start":11,"end":11.2},{"text":"four","start":11.2,"end":11.4},)"
                 R"({"text":"five","start":11.4,"end":11.5},{"text":"six","start":11.5,"end":11.6},)"
                 R"({"text":"seven","start":11.6,"end":11.7},{"text":"eight","start":11.7,"end":11.8},)"
                 R"({"text":"nine","start":11.8,"end":12}])");
  }
  Result<RangeClips> add(std::vector<SecondsPair> ranges, bool shown = true, bool piece = false) {
    return in_model_transaction(library.db(), [&] { return insert_clips(library.db(), vod, ranges, shown, piece, h264); });
  }
  // An edit of the VOD's 100-110 s and then its 200-210 s.
  int64_t two_piece_edit() {
    const int64_t edit = library.new_edit();
    library.piece(edit, vod, 100, 110, 0);
    library.piece(edit, vod, 200, 210, 1);
    return edit;
  }
  Result<RangeClips> add_of_edit(int64_t edit, std::vector<SecondsPair> ranges, bool shown) {
    return in_model_transaction(library.db(),
                                [&] { return insert_edit_clips(library.db(), edit, ranges, shown, h264); });
  }
  int64_t bar_count() { return library.scalar("SELECT count(*) FROM clips WHERE bar_of = ?1", library.whole_of(vod)); }

  testing::ModelLibrary library;
  int64_t vod = 0;
};

TEST_F(RangeClipsTest, ANewClipIsTitledQueuedAndFoundAgain) {
  const int64_t owner_revision = library.revision(library.whole_of(vod));
  auto made = add({{10, 12}, {100, 700}});
  ASSERT_TRUE(made) << made.error().text();
  ASSERT_EQ(made->clips.size(), 2u);
  EXPECT_EQ(made->clips[0].title, "one two three four five six seven eight…");
  EXPECT_EQ(made->clips[1].title, "Clip at 1:40");
  // The end past the VOD is cut to its length.
  EXPECT_EQ(made->clips[1].end, 600.0);
  EXPECT_EQ(made->clips[0].status, RenderStatus::waiting);
  EXPECT_TRUE(made->clips[0].plain);
  EXPECT_EQ(made->to_queue, (std::vector<int64_t>{made->clips[0].id, made->clips[1].id}));
  EXPECT_EQ(library.revision(library.whole_of(vod)), owner_revision + 2);

  // Within 1 ms the same clip, queued no more while it waits; at 1 ms another.
  auto again = add({{10.0009, 11.9991}, {10, 12}, {100, 600}});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->clips[0].id, made->clips[0].id);
  EXPECT_EQ(again->clips[1].id, made->clips[0].id);
  EXPECT_EQ(again->clips[2].id, made->clips[1].id);
  EXPECT_TRUE(again->to_queue.empty());
  auto apart = add({{10.001, 12}});
  ASSERT_TRUE(apart);
  EXPECT_NE(apart->clips[0].id, made->clips[0].id);
}

// Within one call the clips it made itself are found again as the bar's:
// twins of a range reuse its clip; a clip running to the VOD's end is never
// a range's.
TEST_F(RangeClipsTest, OneCallFindsTheClipsItMadeItself) {
  auto made = add({{20, 30}, {20.0005, 30.0005}, {40, 50}, {20, 30}, {20.002, 30}});
  ASSERT_TRUE(made) << made->clips.size();
  const auto& clips = made->clips;
  ASSERT_EQ(clips.size(), 5u);
  EXPECT_EQ(clips[1].id, clips[0].id);
  EXPECT_EQ(clips[3].id, clips[0].id);
  EXPECT_NE(clips[4].id, clips[0].id);
  EXPECT_NE(clips[2].id, clips[0].id);
  EXPECT_EQ(made->to_queue, (std::vector<int64_t>{clips[0].id, clips[2].id, clips[4].id}));
  EXPECT_EQ(bar_count(), 3);

  library.exec("UPDATE items SET end = NULL WHERE clip_id = ?1", clips[2].id);
  auto open_end = add({{40, 600}, {40, 600}});
  ASSERT_TRUE(open_end);
  EXPECT_NE(open_end->clips[0].id, clips[2].id);
  EXPECT_EQ(open_end->clips[1].id, open_end->clips[0].id);
}

TEST_F(RangeClipsTest, HiddenWorkingClipsAndPieceClips) {
  auto hidden = add({{20, 30}}, false);
  ASSERT_TRUE(hidden);
  EXPECT_FALSE(hidden->clips[0].shown);
  // Asked for shown, the same clip shows; a shown clip stays shown when asked hidden.
  auto shown = add({{20, 30}}, true);
  EXPECT_EQ(shown->clips[0].id, hidden->clips[0].id);
  EXPECT_TRUE(shown->clips[0].shown);
  EXPECT_TRUE(add({{20, 30}}, false)->clips[0].shown);

  // A clip of the range that strikes something is no piece clip.
  library.exec("UPDATE items SET struck = '[[17640000000,18345600000]]' WHERE clip_id = ?1", shown->clips[0].id);
  auto plain = add({{20, 30}}, true, true);
  ASSERT_TRUE(plain);
  EXPECT_NE(plain->clips[0].id, shown->clips[0].id);
  EXPECT_TRUE(plain->clips[0].plain);
  EXPECT_EQ(add({{20, 30}})->clips[0].id, shown->clips[0].id) << "an ordinary call takes the first of the range";
}

TEST_F(RangeClipsTest, AFailedOrOutdatedRenderIsMadeAgain) {
  const int64_t clip = add({{40, 50}})->clips[0].id;
  library.exec("UPDATE renders SET status = 'error', error = 'boom' WHERE clip_id = ?1", clip);
  auto retried = add({{40, 50}});
  EXPECT_EQ(retried->clips[0].status, RenderStatus::waiting);
  EXPECT_EQ(retried->clips[0].error, std::nullopt);
  EXPECT_EQ(retried->to_queue, std::vector<int64_t>{clip});

  // Ready in the settings' encoding: nothing to do; in another: again.
  library.exec(
      "UPDATE renders SET status = 'ready', file_ext = 'mp4', make = 1, encoding = '{\"codec\":\"h264\","
      "\"quality\":\"standard\"}' WHERE clip_id = ?1",
      clip);
  EXPECT_TRUE(add({{40, 50}})->to_queue.empty());
  library.exec("UPDATE renders SET encoding = '{\"codec\":\"h264\",\"quality\":\"high\"}' WHERE clip_id = ?1", clip);
  auto remade = add({{40, 50}});
  EXPECT_EQ(remade->to_queue, std::vector<int64_t>{clip});
  EXPECT_EQ(remade->clips[0].status, RenderStatus::waiting);
  EXPECT_TRUE(remade->clips[0].file_path.has_value()) << "the old file stays until the new one replaces it";
}

TEST_F(RangeClipsTest, BadRangesAreRefusedAndNothingStays) {
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  const std::pair<SecondsPair, const char*> cases[] = {
      {{5, 5}, "A clip has to end after it starts."},    {{6, 5}, "A clip has to end after it starts."},
      {{-1, 5}, "A clip has to end after it starts."},   {{nan, 5}, "A clip has to end after it starts."},
      {{0, nan}, "A clip has to end after it starts."},  {{0, inf}, "A clip has to end after it starts."},
      {{-inf, 5}, "A clip has to end after it starts."}, {{600, 700}, "That's past the end of the video."},
      // Less than a kept range's least length plays, once cut to the end.
      {{5, 5.03}, "Nothing of the video plays there."},  {{599.99, 700}, "Nothing of the video plays there."},
  };
  for (const auto& [range, message] : cases) {
    // The bad range comes third: the two before it are rolled back with it.
    auto refused = add({{1, 2}, {3, 4}, range});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), message);
    EXPECT_EQ(bar_count(), 0);
  }
  library.exec("UPDATE vods SET duration = NULL WHERE id = ?1", vod);
  auto unknown_length = add({{5000, 6000}});
  ASSERT_TRUE(unknown_length);
  EXPECT_EQ(unknown_length->clips[0].end, 6000.0);
  EXPECT_FALSE(in_model_transaction(library.db(), [&] { return insert_clips(library.db(), 999, {{1, 2}}, true, false, h264); }));
}

TEST_F(RangeClipsTest, ClipsOfAnEditsRanges) {
  const int64_t edit = two_piece_edit();
  auto add_edit = [&](std::vector<SecondsPair> ranges, bool shown = true) {
    return add_of_edit(edit, ranges, shown);
  };
  auto made = add_edit({{5, 15}});
  ASSERT_TRUE(made) << made.error().text();
  EXPECT_EQ(library.pieces(made->clips[0].id),
            (std::vector<std::tuple<int64_t, double, double>>{{vod, 105, 110}, {vod, 200, 205}}));
  EXPECT_FALSE(made->clips[0].plain);
  EXPECT_EQ(made->to_queue, std::vector<int64_t>{made->clips[0].id});
  auto again = add_edit({{5, 15}});
  EXPECT_EQ(again->clips[0].id, made->clips[0].id);
  EXPECT_TRUE(again->to_queue.empty());
  auto refused = add_edit({{25, 30}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "That's past the end of the video.");
  EXPECT_TRUE(add_edit({})->clips.empty());
}

// One call that puts the same range of an edit on its bar again and again:
// a hidden clip whose render failed is shown and sent back to be made once,
// and every range answers it as it is after that; a range the call made
// itself is found again by the ranges after it.
TEST_F(RangeClipsTest, AnEditsRangeRepeatedInOneCall) {
  const int64_t edit = two_piece_edit();
  auto add_edit = [&](std::vector<SecondsPair> ranges, bool shown = true) {
    return add_of_edit(edit, ranges, shown);
  };
  const int64_t failed = add_edit({{2, 4}}, false)->clips[0].id;
  library.exec("UPDATE renders SET status = 'error', error = 'boom' WHERE clip_id = ?1", failed);
  auto repeated = add_edit({{2, 4}, {12, 14}, {2, 4}, {12, 14}, {2, 4}});
  ASSERT_TRUE(repeated) << repeated.error().text();
  ASSERT_EQ(repeated->clips.size(), 5u);
  const int64_t made = repeated->clips[1].id;
  EXPECT_NE(made, failed);
  EXPECT_EQ(repeated->to_queue, (std::vector<int64_t>{failed, made}));
  for (size_t i = 0; i < 5; ++i) {
    const ClipRecord& clip = repeated->clips[i];
    EXPECT_EQ(clip.id, i % 2 ? made : failed) << i;
    EXPECT_TRUE(clip.shown) << i;
    EXPECT_EQ(clip.status, RenderStatus::waiting) << i;
    EXPECT_EQ(clip.error, std::nullopt) << i;
    EXPECT_EQ(clip.title, i % 2 ? "Clip at 3:22" : repeated->clips[0].title) << i;
  }
  EXPECT_EQ(library.scalar("SELECT count(*) FROM clips WHERE bar_of = ?1", edit), 2);
}

}  // namespace
}  // namespace wq
