/*
 * Checks the render row through its stored columns after each kind of write. The tests follow a
 * clip through a finished cut, a failed one and a trim that makes the old range stale, then go
 * through file names that have to be refused, and lastly the make numbers, the encoding and the
 * handed-out levels. Clip id 999 serves as the clip without a row.
 */
#include "core/clips/render_rows.h"

#include <gtest/gtest.h>

#include "core/base/flicks.h"
#include "core/clips/clip_rows.h"
#include "core/clips/render_make.h"
#include "core/vods/new_clip_row.h"
#include "core/vods/testing/row_fixture.h"

namespace wq {
namespace {

using testing::RowLibrary;

// Gives a test its own library with one clip, whose single top-level piece spans 12.5 to 20 s. The
// library is declared first because the members after it are initialised from it.
struct RenderFixture : ::testing::Test {
  RowLibrary library;
  int64_t vod = library.add_vod("1");
  int64_t clip = 0;
  std::filesystem::path clips = library.db().paths.root / "clips";

  void SetUp() override {
    clip = *new_clip_row(library.conn(), "cut", std::nullopt);
    library.exec(
        "INSERT INTO items (clip_id, position, kind, vod_id, start, end) VALUES (?1, 0, 'piece', ?2, ?3, ?4)",
        clip, vod, flicks_from_seconds(12.5), flicks_from_seconds(20));
  }
  // Reads a column as text, telling an empty column ("NULL") from a missing row ("no row"). The
  // name is joined into the statement because SQL parameters can't stand for column names.
  std::string column(const char* name) {
    auto text = library.conn().query_text(
        std::string("SELECT coalesce(CAST(") + name + " AS TEXT), 'NULL') FROM renders WHERE clip_id = ?1",
        clip);
    return text.value().value_or("no row");
  }
};

TEST_F(RenderFixture, FinishOnlyWhileTheClipCoversTheCut) {
  // At 705600000 flicks to the second both ends are whole numbers, so the exact comparison in
  // finish_render can be met.
  EXPECT_EQ(flicks_from_seconds(12.5), 8'820'000'000);
  EXPECT_EQ(flicks_from_seconds(20), 14'112'000'000);
  const auto file = clips / (std::to_string(clip) + "-1.mp4");
  ASSERT_TRUE(finish_render(library.db(), clip, 12.5, 20, RenderStatus::ready, file, std::nullopt).value());
  EXPECT_EQ(column("status"), "ready");
  EXPECT_EQ(column("file_ext"), "mp4");
  EXPECT_EQ(column("make"), "1");
  EXPECT_EQ(column("file_path"), file.string());

  // A failed later cut keeps the previous make's file and records its error.
  ASSERT_TRUE(finish_render(library.db(), clip, 12.5, 20, RenderStatus::error, std::nullopt, "ffmpeg failed")
                  .value());
  EXPECT_EQ(column("status"), "error");
  EXPECT_EQ(column("file_ext"), "mp4");
  EXPECT_EQ(column("make"), "1");
  EXPECT_EQ(column("error"), "ffmpeg failed");
  EXPECT_EQ(get_clip(library.db(), clip).value()->file_path, file);

  // Trimmed to end at 19 s: the old cut no longer applies and nothing changes.
  library.exec("UPDATE items SET end = ?2 WHERE clip_id = ?1", clip, flicks_from_seconds(19));
  // The range passed is still 12.5 to 20, which the piece no longer spans, so even a success isn't
  // recorded and the earlier error stays.
  EXPECT_FALSE(
      finish_render(library.db(), clip, 12.5, 20, RenderStatus::ready, std::nullopt, std::nullopt).value());
  EXPECT_EQ(column("status"), "error");
  EXPECT_EQ(column("error"), "ffmpeg failed");

  // With the new end the cut applies again. The make comes from the file name, and passing no
  // error clears the one stored before.
  ASSERT_TRUE(finish_render(library.db(), clip, 12.5, 19, RenderStatus::ready,
                            clips / (std::to_string(clip) + "-2.mkv"), std::nullopt)
                  .value());
  EXPECT_EQ(column("error"), "NULL");
  EXPECT_EQ(column("make"), "2");
}

TEST_F(RenderFixture, RefusedFilesWriteNothing) {
  const std::string id = std::to_string(clip);
  struct Case {
    std::filesystem::path file;
    std::string message;
  };
  // A name is refused at the first check it fails. "--2" and "-+2" leave a signed number after the
  // prefix, and 0 is below the least make. "-02" does parse, as 2, so it gets as far as the
  // rebuilt path and fails with the location message instead.
  const Case cases[] = {
      {clips / (id + "-1"), " has no extension"},
      {clips / (id + "-x.mp4"), " isn't a make of clip " + id},
      {clips / "sub" / (id + "-1.mp4"), " isn't where the library keeps it ("},
      {library.db().paths.root / (id + "-1.mp4"), " isn't where the library keeps it ("},
      {clips / "99-1.mp4", " isn't a make of clip " + id},
      {clips / (id + ".mp4"), " isn't a make of clip " + id},
      {clips / (id + "--2.mp4"), " isn't a make of clip " + id},
      {clips / (id + "-0.mp4"), " isn't a make of clip " + id},
      {clips / (id + "-+2.mp4"), " isn't a make of clip " + id},
      {clips / (id + "-02.mp4"), " isn't where the library keeps it ("},
      // The folder is checked before the name.
      {library.db().paths.root / "elsewhere" / (id + "--2.mp4"), " isn't where the library keeps it ("},
  };
  for (const Case& c : cases) {
    auto result = finish_render(library.db(), clip, 12.5, 20, RenderStatus::ready, c.file, std::nullopt);
    ASSERT_FALSE(result) << c.file;
    EXPECT_NE(result.error().text().find(c.message), std::string::npos) << result.error().text();
  }
  // The row still has the status it was created with, so none of the refused calls wrote to it.
  EXPECT_EQ(column("status"), "waiting");
  EXPECT_EQ(parse_render_make(library.db().paths.root, clip, clips / (id + "-12.mov")).value(),
            (std::pair<std::string, int64_t>("mov", 12)));
}

TEST_F(RenderFixture, MakesEncodingAndHandedOutLevels) {
  // Asking for a name stores nothing, so the make has to be set by hand to see the next number: 3
  // leads to 4. A clip without a row starts at 1.
  EXPECT_EQ(render_make(library.db(), clip, "mp4").value(), clips / (std::to_string(clip) + "-1.mp4"));
  library.exec("UPDATE renders SET make = 3 WHERE clip_id = ?1", clip);
  EXPECT_EQ(render_make(library.db(), clip, "mp4").value(), clips / (std::to_string(clip) + "-4.mp4"));
  EXPECT_EQ(render_make(library.db(), 999, "mp4").value(), clips / "999-1.mp4");

  ASSERT_TRUE(set_render_encoding(library.db(), clip, ClipEncoding{ClipCodec::h265, ClipQuality::high}));
  EXPECT_EQ(column("encoding"), R"({"codec":"h265","quality":"high"})");
  ASSERT_TRUE(set_render_encoding(library.db(), clip, std::nullopt));
  EXPECT_EQ(column("encoding"), "NULL");
  // An empty column reads back as no encoding, not as a default one.
  EXPECT_EQ(get_clip(library.db(), clip).value()->encoding, std::nullopt);

  // Level 1 answers true to render_was_handed_out but false to render_handed_out_level, which asks
  // for exactly 2.
  ASSERT_TRUE(mark_render_handed_out(library.db(), clip));
  EXPECT_TRUE(render_was_handed_out(library.db(), clip).value());
  EXPECT_FALSE(render_handed_out_level(library.db(), clip).value());
  ASSERT_TRUE(hand_out_render(library.db(), clip));
  ASSERT_TRUE(mark_render_handed_out(library.db(), clip));  // never lowers 2
  EXPECT_TRUE(render_handed_out_level(library.db(), clip).value());
  ASSERT_TRUE(reset_render_handed_out(library.db(), clip));
  EXPECT_FALSE(render_was_handed_out(library.db(), clip).value());
  EXPECT_FALSE(render_was_handed_out(library.db(), 999).value());
  // Without a row the update has nothing to change, so the answer is false and not an error.
  EXPECT_FALSE(
      finish_render(library.db(), 999, 0, 1, RenderStatus::ready, std::nullopt, std::nullopt).value());
}

}  // namespace
}  // namespace wq
