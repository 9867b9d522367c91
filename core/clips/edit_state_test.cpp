/*
 * Checks the render state against a model library: the exact fingerprint texts, the match between
 * file names and export settings, and the loading, listing and updating of records. The tests
 * mostly store a state, change one thing about the clip and then ask whether the render still
 * counts as current. Steps within a test build on each other, so their order matters.
 */
#include "core/clips/edit_state.h"

#include <gtest/gtest.h>

#include "core/clips/clip_content.h"
#include "core/clips/testing/model_fixture.h"

namespace wq {
namespace {

constexpr ClipEncoding h264_standard{ClipCodec::h264, ClipQuality::standard};

struct StateFixture : ::testing::Test {
  testing::ModelLibrary library;
  // Initialised through library, so it has to stay declared after it.
  int64_t vod = library.add_vod("a", 100.0);

  std::string made_of(int64_t clip) {
    auto text = clip_made_of(library.db(), clip);
    EXPECT_TRUE(text) << text.error().text();
    return text.value_or("");
  }
  // Needs a clip that has a render row, since the loaded record is dereferenced directly.
  bool current(int64_t clip, ClipEncoding encoding = h264_standard) {
    return load_edit_state(library.db(), clip, encoding).value()->current;
  }
};

TEST_F(StateFixture, FingerprintsShortAndFull) {
  const int64_t clip = library.new_bar_clip(library.whole_of(vod), "plain");
  // 1.0000004 s is 1000000.4 microseconds and rounds down to 1000000, so differences below half a
  // microsecond do not show in the text.
  library.piece(clip, vod, 1.0000004, 2.5);
  EXPECT_EQ(made_of(clip), "[\"\",[[" + std::to_string(vod) + ",1000000,2500000]],null]");
  ASSERT_TRUE(set_render_made_of(library.db(), clip, made_of(clip)));
  // A bar clip of one plain piece has the short form, so neither the new title nor the new chapter
  // outdates the render.
  ASSERT_TRUE(set_clip_title(library.db(), clip, "renamed"));
  library.mark(clip, vod, "chapter", 1.5);
  EXPECT_TRUE(current(clip));

  // A struck part is enough to switch the clip to the full form, in which the title counts; the
  // same kind of rename now outdates the render.
  library.exec("UPDATE items SET struck = '[[1,2]]' WHERE clip_id = ?1", clip);
  ASSERT_TRUE(set_render_made_of(library.db(), clip, made_of(clip)));
  EXPECT_TRUE(current(clip));
  ASSERT_TRUE(set_clip_title(library.db(), clip, "again"));
  EXPECT_FALSE(current(clip));

  const int64_t edit = library.new_edit("E \"1\"");
  // Kept are 0 to 2 s and 3 to 10 s. The chapter at 1 s stays at 1, the one at 2.5 s lands at 2,
  // and the one at 4 s lands at 2 + (4 - 3) = 3.
  library.piece(
      edit, vod, 0, 10, 0, std::nullopt,
      "[[" + std::to_string(flicks_from_seconds(2)) + "," + std::to_string(flicks_from_seconds(3)) + "]]");
  library.mark(edit, vod, "chapter", 1, std::nullopt, "Intro");
  library.mark(edit, vod, "chapter", 2.5);  // in the struck gap: where playing resumes
  library.mark(edit, vod, "chapter", 4, std::nullopt, "");
  const std::string v = std::to_string(vod);
  // The quotes in the title come out escaped. The chapter without text is numbered 2 because
  // "Intro" counts, and the one with an empty text keeps it.
  EXPECT_EQ(made_of(edit),
            "[\"E \\\"1\\\"\",[[" + v + ",0,2000000],[" + v +
                ",3000000,10000000]],[[1000000,\"Intro\"],[2000000,\"Chapter 2\"],[3000000,\"\"]]]");
  // 2.5 microseconds lies halfway and goes away from zero, to 3, and to -3 on the negative side.
  EXPECT_EQ(microseconds_from_seconds(0.0000025), 3);
  EXPECT_EQ(microseconds_from_seconds(-0.0000025), -3);
  EXPECT_EQ(microseconds_from_seconds(1e300), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(microseconds_from_seconds(std::nan("")), 0);
}

TEST_F(StateFixture, RenderFilesAgainstTheSettings) {
  const ClipEncoding dnxhr_proxy{ClipCodec::dnxhr, ClipQuality::proxy};
  const ClipEncoding prores_high{ClipCodec::prores, ClipQuality::high};
  const ClipEncoding h265_high{ClipCodec::h265, ClipQuality::high};
  struct Case {
    const char* file;
    std::optional<ClipEncoding> recorded;
    ClipEncoding current;
    bool matches;
  };
  // Rows without a recorded encoding test the defaults: a mov is taken as DNxHR proxy, so ProRes
  // high fails. The m4a and wav rows pass on the codec family alone, and the name without an
  // extension is judged like an mp4.
  const Case cases[] = {
      {"1-1.mov", std::nullopt, dnxhr_proxy, true},    {"1-1.mov", std::nullopt, prores_high, false},
      {"1-1.MOV", std::nullopt, h264_standard, false}, {"1-1.mp4", std::nullopt, h264_standard, true},
      {"1-1.mp4", std::nullopt, h265_high, false},     {"1-1.mp4", h265_high, h265_high, true},
      {"1-1.m4a", std::nullopt, h265_high, true},      {"1-1.m4a", std::nullopt, dnxhr_proxy, false},
      {"1-1.wav", std::nullopt, prores_high, true},    {"1-1.wav", std::nullopt, h264_standard, false},
      {"1-1", std::nullopt, h264_standard, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(render_matches_settings(c.file, c.recorded, c.current), c.matches) << c.file;
}

TEST_F(StateFixture, LoadingAndListingEdits) {
  const int64_t empty = library.new_edit("empty");
  const auto state = load_edit_state(library.db(), empty, h264_standard).value();
  ASSERT_TRUE(state);
  EXPECT_EQ(state->pieces, 0);
  EXPECT_EQ(state->length, 0);
  EXPECT_TRUE(state->ranges.empty() && state->vod_ids.empty());
  EXPECT_FALSE(state->current);  // never rendered

  const int64_t other = library.add_vod("b", 50.0);
  const int64_t edit = library.new_edit("full");
  // Kept lengths are 5, 2 and 1 s, 8 in all. One VOD plays twice, which gives three ranges but
  // only two VOD ids.
  library.piece(edit, other, 0, 5, 0);
  library.piece(edit, vod, 10, 12, 1);
  library.piece(edit, other, 20, 21, 2);
  // The path has to be one of this clip's render names; the "x.mp4" further down is refused.
  const std::filesystem::path file = library.db().paths.root / "clips" / (std::to_string(edit) + "-2.mp4");
  ASSERT_TRUE(
      set_render_status(library.db(), edit, RenderStatus::ready, file, std::nullopt, library.revision(edit)));
  auto loaded = load_edit_state(library.db(), edit, h264_standard).value();
  EXPECT_EQ(loaded->status, RenderStatus::ready);
  EXPECT_EQ(loaded->file_path, file);
  EXPECT_TRUE(loaded->current);
  EXPECT_EQ(loaded->length, 8);
  EXPECT_EQ(loaded->vod_ids, (std::vector<int64_t>{std::min(vod, other), std::max(vod, other)}));
  EXPECT_EQ(loaded->ranges.size(), 3u);
  // The settings are tested before the revision, so another codec alone outdates the file.
  EXPECT_FALSE(current(edit, ClipEncoding{ClipCodec::h265, ClipQuality::standard}));
  // No text was stored for this render, so the revision decides, and the rename leaves the
  // recorded one behind.
  ASSERT_TRUE(set_clip_title(library.db(), edit, "changed"));
  EXPECT_FALSE(current(edit));

  // A refused file writes nothing; the error is always replaced.
  EXPECT_FALSE(
      set_render_status(library.db(), edit, RenderStatus::error, library.db().paths.root / "x.mp4", "e", 7));
  // Without a file the stored path stays, while the status changes.
  ASSERT_TRUE(
      set_render_status(library.db(), edit, RenderStatus::cutting, std::nullopt, std::nullopt, std::nullopt));
  loaded = load_edit_state(library.db(), edit, h264_standard).value();
  EXPECT_EQ(loaded->status, RenderStatus::cutting);
  EXPECT_EQ(loaded->file_path, file);

  library.exec("UPDATE clips SET position = -100 WHERE id = ?1", edit);
  // Without its render row this edit can no longer be loaded, so the list passes over it.
  library.exec("DELETE FROM renders WHERE clip_id = ?1", empty);
  std::vector<int64_t> listed;
  const auto states = list_edit_states(library.db(), h264_standard).value();
  for (const EditRecord& record : states) listed.push_back(record.id);
  EXPECT_EQ(listed, (std::vector<int64_t>{edit}));

  library.exec("UPDATE renders SET handed_out = 2 WHERE clip_id = ?1", edit);
  // Asking without a reset leaves the flag set. The next call still answers with the old value
  // while clearing it, so only the third sees false.
  EXPECT_TRUE(reset_handed_out(library.db(), edit, false).value());
  EXPECT_TRUE(reset_handed_out(library.db(), edit, true).value());
  EXPECT_FALSE(reset_handed_out(library.db(), edit, true).value());
}

}  // namespace
}  // namespace wq
