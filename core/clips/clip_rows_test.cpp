/*
 * Checks the clip reads against rows written straight into a test library: clip records, bar
 * listings, tree order, pieces and marks. The fixture's helpers insert clips, groups and pieces,
 * and each test changes those rows or reads them back through the functions under test. Helpers
 * take piece positions in seconds and store flicks, so expectations in seconds also exercise the
 * conversion. The last test needs no library: it runs a table of render file inputs through a
 * plain path function.
 */
#include "core/clips/clip_rows.h"

#include <gtest/gtest.h>

#include "core/base/flicks.h"
#include "core/vods/new_clip_row.h"
#include "core/vods/testing/row_fixture.h"

namespace wq {
namespace {

using testing::RowLibrary;

struct ClipFixture : ::testing::Test {
  RowLibrary library;

  int64_t new_clip(std::optional<int64_t> bar_of, const char* title = "clip") {
    auto id = new_clip_row(library.conn(), title, bar_of);
    EXPECT_TRUE(id) << id.error().text();
    return *id;
  }
  // Nothing here inserts whole clips; the tests rely on `add_vod` having made one for the VOD.
  int64_t whole_of(int64_t vod) { return library.scalar("SELECT id FROM clips WHERE whole_of = ?1", vod); }
  // `start` and `end` are seconds, but `struck` goes into the column as it is, so its JSON must
  // already be in flicks on the VOD's own time, not counted from the piece's start.
  int64_t piece(int64_t clip, int64_t vod, double start, std::optional<double> end, int64_t position = 0,
                std::optional<int64_t> parent = std::nullopt, const char* struck = "[]") {
    // Stays empty for an open end, so the column gets NULL, which the reads take as running to the
    // VOD's end.
    std::optional<int64_t> end_flicks;
    if (end) end_flicks = flicks_from_seconds(*end);
    library.exec(
        "INSERT INTO items (clip_id, parent, position, kind, vod_id, start, end, struck, title) VALUES (?1, "
        "?2, ?3, "
        "'piece', ?4, ?5, ?6, ?7, 'p')",
        clip, parent, position, vod, flicks_from_seconds(start), end_flicks, struck);
    return library.last_id();
  }
  int64_t group(int64_t clip, int64_t position, const char* title,
                std::optional<int64_t> parent = std::nullopt) {
    library.exec(
        "INSERT INTO items (clip_id, parent, position, kind, title) VALUES (?1, ?2, ?3, 'group', ?4)", clip,
        parent, position, title);
    return library.last_id();
  }
  // For clips that must be found: it expects both a successful read and a present record. Tests of
  // clips that read as none call `get_clip` directly.
  ClipRecord clip(int64_t id) {
    auto record = get_clip(library.db(), id);
    EXPECT_TRUE(record) << record.error().text();
    EXPECT_TRUE(record->has_value());
    return **record;
  }
};

TEST_F(ClipFixture, BarClipOfAVod) {
  const int64_t vod = library.add_vod("1");
  const int64_t cut = new_clip(whole_of(vod), "cut");
  piece(cut, vod, 12.5, 20.0);
  ClipRecord record = clip(cut);
  EXPECT_EQ(record.vod_id, vod);
  EXPECT_EQ(record.start, 12.5);
  EXPECT_EQ(record.end, 20.0);
  EXPECT_EQ(record.length, 7.5);
  EXPECT_EQ(record.title, "cut");
  EXPECT_EQ(record.status, RenderStatus::waiting);
  EXPECT_EQ(record.bar, (ClipBar{ClipBar::Kind::vod, vod}));
  EXPECT_TRUE(record.plain);
  EXPECT_TRUE(record.shown);
  EXPECT_EQ(record.file_path, std::nullopt);
  EXPECT_EQ(record.encoding, std::nullopt);

  // One struck range is enough to make the clip no longer plain, though its start and end stay the
  // same.
  library.exec("UPDATE items SET struck = '[[1,2]]' WHERE clip_id = ?1", cut);
  // An unknown status text must read as an error rather than fail the read. The upper-case
  // extension and make 3 must give a file name ending in `-3.mp4`.
  library.exec(
      "UPDATE renders SET status = 'bogus', encoding = '[\"dnxhr\",\"proxy\"]', file_ext = 'MP4', make = 3 "
      "WHERE clip_id = ?1",
      cut);
  record = clip(cut);
  EXPECT_FALSE(record.plain);
  EXPECT_EQ(record.status, RenderStatus::error);
  EXPECT_EQ(record.encoding, (ClipEncoding{ClipCodec::dnxhr, ClipQuality::proxy}));
  EXPECT_EQ(record.file_path, library.db().paths.root / "clips" / (std::to_string(cut) + "-3.mp4"));

  auto bar = list_vod_bar_clips(library.db(), vod);
  ASSERT_TRUE(bar);
  ASSERT_EQ(bar->size(), 1u);
  EXPECT_EQ(bar->front().id, cut);
  EXPECT_EQ(whole_clip_of_vod(library.db(), vod).value(), whole_of(vod));
  EXPECT_EQ(whole_clip_of_vod(library.db(), 999).value(), std::nullopt);
}

// A record needs both a first piece and a render row; lacking either, the read succeeds with none
// instead of failing. The second half covers ends that depend on the VOD's duration.
TEST_F(ClipFixture, ClipsWithoutPieceOrRenderRowAreNotFound) {
  const int64_t vod = library.add_vod("1");
  const int64_t groups_only = new_clip(std::nullopt);
  group(groups_only, 0, "g");
  EXPECT_FALSE(get_clip(library.db(), groups_only).value().has_value());
  const int64_t no_render = new_clip(std::nullopt);
  piece(no_render, vod, 0, 1.0);
  library.exec("DELETE FROM renders WHERE clip_id = ?1", no_render);
  EXPECT_FALSE(get_clip(library.db(), no_render).value().has_value());

  // An open-ended first piece ends at the VOD's end, and its length runs
  // there; with the duration unknown neither goes negative.
  const int64_t open = new_clip(whole_of(vod));
  // With the 3600 s the fixture VOD has, the length is 3600 - 600 = 3000. Once the duration is
  // NULL the end reads as 0, and the length stops at 0 instead of becoming -600.
  piece(open, vod, 600, std::nullopt);
  EXPECT_EQ(clip(open).end, 3600.0);
  EXPECT_EQ(clip(open).length, 3000.0);
  library.exec("UPDATE vods SET duration = NULL WHERE id = ?1", vod);
  EXPECT_EQ(clip(open).end, 0.0);
  EXPECT_EQ(clip(open).length, 0.0);
  const ClipRecord whole = clip(whole_of(vod));
  EXPECT_EQ(whole.end, 0.0);
  EXPECT_EQ(whole.bar, std::nullopt);
  EXPECT_FALSE(whole.plain);
}

TEST_F(ClipFixture, PlayOrderAndEditBarLength) {
  const int64_t a = library.add_vod("a", 100.0, "first vod");
  const int64_t b = library.add_vod("b", 50.0, "second vod");
  const int64_t edit = new_clip(std::nullopt, "edit");
  const int64_t on_bar = new_clip(edit, "on bar");
  // Inserted first but at position 1, so an order by id alone would put it ahead of the nested
  // piece and fail the checks below.
  const int64_t top = piece(on_bar, a, 0, 10.0, 1);
  const int64_t outer = group(on_bar, 0, "outer");
  const int64_t inner = group(on_bar, 0, "inner", outer);
  const int64_t nested =
      piece(on_bar, b, 40, std::nullopt, 0, inner, "[[29400000000,30105600000]]");  // 41.67..42.67 s
  ClipRecord record = clip(on_bar);
  EXPECT_EQ(record.vod_id, b);  // the nested piece at position 0 plays first
  EXPECT_EQ(record.bar, (ClipBar{ClipBar::Kind::edit, edit}));
  EXPECT_NEAR(record.length, 10 + 10 - 1, 1e-9);  // 10 s, then 10 s (to the end of b) less one struck second

  auto pieces = clip_item_tree(library.db(), on_bar);
  ASSERT_TRUE(pieces);
  ASSERT_EQ(pieces->size(), 2u);
  EXPECT_EQ((*pieces)[0].item_id, nested);
  // The piece sits in `inner`, yet the group reported is `outer`, the top-level one.
  EXPECT_EQ((*pieces)[0].group, (TreePiece::Group{"outer", outer}));
  EXPECT_EQ((*pieces)[0].vod_title, "second vod");
  EXPECT_EQ((*pieces)[0].end, 50.0);
  EXPECT_EQ((*pieces)[1].item_id, top);
  EXPECT_EQ((*pieces)[1].group, std::nullopt);

  auto items = list_clip_items(library.db(), on_bar);
  ASSERT_TRUE(items);
  std::vector<int64_t> order;
  for (const ItemRow& item : *items) order.push_back(item.id);
  // Depth first: the whole `outer` subtree comes before `top`, and groups are listed along with
  // pieces, unlike in `clip_item_tree`.
  EXPECT_EQ(order, (std::vector<int64_t>{outer, inner, nested, top}));

  // Same position at the top level: the smaller id first.
  const int64_t other = new_clip(std::nullopt);
  const int64_t first = piece(other, a, 5, 6.0, 0);
  // Starts earlier in its VOD (1 s against 5 s), which shows that the tie is broken by id and not
  // by start.
  piece(other, b, 1, 2.0, 0);
  EXPECT_EQ(clip_item_tree(library.db(), other)->front().item_id, first);

  auto listed = list_bar_clips(library.db(), edit);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  // The listing must work out the same length as the single read above, struck second included.
  EXPECT_NEAR(listed->front().length, 19, 1e-9);
}

// A piece can outlive its VOD row: it is still listed, with an empty title, and its open end reads
// as 0 because there is no duration to take.
TEST_F(ClipFixture, PieceOfAMissingVod) {
  const int64_t vod = library.add_vod("1");
  const int64_t edit = new_clip(std::nullopt);
  piece(edit, vod, 1, std::nullopt);
  // With enforcement on, the delete below could be refused or could remove the piece too, and the
  // orphan this test needs would not exist.
  library.exec("PRAGMA foreign_keys = OFF");
  library.exec("DELETE FROM vods WHERE id = ?1", vod);
  auto pieces = clip_item_tree(library.db(), edit);
  ASSERT_TRUE(pieces);
  ASSERT_EQ(pieces->size(), 1u);
  EXPECT_EQ(pieces->front().vod_title, "");
  EXPECT_EQ(pieces->front().end, 0.0);
}

// A clip on the VOD's own bar doesn't count as use elsewhere, but a piece in an edit does.
// Positions come back in flicks here, unlike in `TreePiece`.
TEST_F(ClipFixture, PiecesUsedElsewhere) {
  const int64_t vod = library.add_vod("1");
  const int64_t cut = new_clip(whole_of(vod));
  piece(cut, vod, 1, 2.0);
  EXPECT_TRUE(pieces_used_elsewhere(library.db(), vod)->empty());
  const int64_t edit = new_clip(std::nullopt);
  const int64_t used = piece(edit, vod, 3, 4.0);
  auto pieces = pieces_used_elsewhere(library.db(), vod);
  ASSERT_TRUE(pieces);
  ASSERT_EQ(pieces->size(), 1u);
  EXPECT_EQ(pieces->front().id, used);
  EXPECT_EQ(pieces->front().start, flicks_from_seconds(3));
  EXPECT_EQ(pieces->front().end, flicks_from_seconds(4));
  EXPECT_FALSE(get_piece(library.db(), 999).value().has_value());
}

// A second is 705600000 flicks, so the chapter runs from 1 s to 2 s. `list_clip_marks` keeps `at`
// in flicks but gives `end_at` in seconds, while `list_vod_marks` gives both in seconds.
TEST_F(ClipFixture, MarksKeepOrConvertUnits) {
  const int64_t vod = library.add_vod("1");
  const int64_t whole = whole_of(vod);
  library.exec(
      "INSERT INTO marks (clip_id, vod_id, kind, at, end_at, created_at, people) VALUES (?1, ?2, 'chapter', "
      "705600000, 1411200000, 0, '[\"ann\",\"bo\"]')",
      whole, vod);
  // Inserted second but at position 0, so it must be listed first. Its people text isn't JSON and
  // must read as an empty list, not as an error.
  library.exec(
      "INSERT INTO marks (clip_id, vod_id, kind, at, created_at, people) VALUES (?1, ?2, 'cut', 0, 0, "
      "'nope')",
      whole, vod);
  auto marks = list_clip_marks(library.db(), whole);
  ASSERT_TRUE(marks);
  ASSERT_EQ(marks->size(), 2u);
  EXPECT_EQ((*marks)[0].kind, "cut");
  EXPECT_TRUE((*marks)[0].people.empty());
  EXPECT_EQ((*marks)[1].at, 705'600'000);
  EXPECT_EQ((*marks)[1].end_at, 2.0);
  EXPECT_EQ((*marks)[1].source, "user");
  EXPECT_EQ((*marks)[1].people, (std::vector<std::string>{"ann", "bo"}));
  auto vod_marks = list_vod_marks(library.db(), vod);
  ASSERT_TRUE(vod_marks);
  EXPECT_EQ((*vod_marks)[1].at, 1.0);
  EXPECT_EQ((*vod_marks)[1].end_at, 2.0);
}

// A usable extension decides the result, lower-cased and placed under the library's `clips`
// folder, whatever the path says; a make of 0 adds no suffix, just like none. Without an
// extension, a path inside the videos folder is returned unchanged, and one outside it lends only
// its extension, with the make ignored. `m-p4` is not accepted as an extension, and a file named
// just `.mov` has none, so that row gives none.
TEST(RenderFileOfRow, Table) {
  LibraryPaths paths;
  paths.root = "/lib";
  paths.videos_dir = "/home/me/Videos/Wrenquill";
  struct Case {
    std::optional<std::string> ext;
    std::optional<int64_t> make;
    std::optional<std::string> path;
    std::optional<std::filesystem::path> file;
  };
  const Case cases[] = {
      {"MP4", std::nullopt, std::nullopt, "/lib/clips/7.mp4"},
      {"mp4", 3, "/anything", "/lib/clips/7-3.mp4"},
      {"mp4", 0, std::nullopt, "/lib/clips/7.mp4"},
      {std::nullopt, std::nullopt, "/home/me/Videos/Wrenquill/x.mkv", "/home/me/Videos/Wrenquill/x.mkv"},
      {std::nullopt, 4, "/elsewhere/x.mov", "/lib/clips/7.mov"},
      {"m-p4", std::nullopt, "/elsewhere/.mov", std::nullopt},
      {std::nullopt, std::nullopt, "/elsewhere/noext", std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(render_file_of_row(paths, 7, c.ext, c.make, c.path), c.file)
        << c.ext.value_or("-") << c.path.value_or("-");
}

}  // namespace
}  // namespace wq
