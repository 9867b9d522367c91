// An annotations file's chapters and highlights as marks on a VOD's whole
// clip in a real library: what each mark holds, what a new import replaces
// and what the user took over, and which chapter icons are pictures.

#include "core/annotations_import/annotation_marks.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/clips/testing/model_fixture.h"
#include "core/marks/clip_marks.h"

namespace wq {
namespace {

TEST(AnnotationMarks, ChapterIcons) {
  const struct {
    const char* icon;
    const char* kept;  // nullptr: no icon
  } cases[] = {
      {"\u2605", "\u2605"},                              // a star
      {"\U0001F1EB\U0001F1F7", "\U0001F1EB\U0001F1F7"},  // a flag: two regional indicators, one cluster
      {"\u00A9   ", "\u00A9"},                           // trimmed
      {"\U0001F469\u200D\U0001F4BB", "\U0001F469\u200D\U0001F4BB"},  // joined by ZWJ
      {"\u2605\u2605", nullptr},                                     // two clusters
      {"\u2605 \u2605", nullptr},                                    // white space inside
      {"a", nullptr},                                                // a letter
      {"\u00E9", nullptr},                                           // a letter outside ASCII
      {"1\uFE0F\u20E3", nullptr},                                    // the keycap one holds a digit
      {"\u00BD", nullptr},                                           // a number (No)
      {"#", nullptr},                                                // nothing outside ASCII
      {"", nullptr},
      {"   ", nullptr},
      {"\xC2\x80\u2605", nullptr},  // a C1 control character (U+0085 would be trimmed as white space)
  };
  for (const auto& c : cases) {
    const auto icon = chapter_icon(c.icon);
    if (c.kept == nullptr)
      EXPECT_EQ(icon, std::nullopt) << c.icon;
    else
      EXPECT_EQ(icon, std::optional<std::string>(c.kept)) << c.icon;
  }
}

class AnnotationMarksTest : public ::testing::Test {
 protected:
  testing::ModelLibrary library;
  int64_t vod = library.add_vod("v1");
  int64_t clip = library.whole_of(vod);

  std::string marks() {
    auto statement = library.conn().prepare(
        "SELECT kind, at, quote(text), quote(end_at), quote(category), quote(note), source, quote(people), "
        "quote(icon), quote(imported_as) FROM marks WHERE clip_id = ?1 ORDER BY id");
    EXPECT_TRUE(statement && statement->bind_all(clip));
    std::string text;
    while (statement && statement->step().value_or(false)) {
      for (int k = 0; k < statement->column_count(); ++k) text += (k ? "|" : "") + statement->column_text(k);
      text += "\n";
    }
    return text;
  }
};

TEST_F(AnnotationMarksTest, ChaptersThenHighlightsWithWhatEachMarkHolds) {
  AnnotationsFile file;
  file.chapters = {
      {-0.0, "  Intro ", "\u2605"}, {1, "   ", "x"}, {-1, "before", {}}, {std::nan(""), "nan", {}}};
  file.highlights = {{2, 3.5, " Big play ", " clutch ", " why ", {" Ann ", "", "Bo", "Bo"}},
                     {4, 4, "", "", "", {}},
                     {5, INFINITY, "open", "k", "", {}}};
  const int64_t revision = library.revision(clip);
  ASSERT_TRUE(import_annotation_marks(library.db(), clip, vod, file));
  EXPECT_EQ(
      marks(),
      "chapter|0|'Intro'|NULL|NULL|NULL|annotations|NULL|'\u2605'|'chapter 0'\n"
      "chapter|705600000|NULL|NULL|NULL|NULL|annotations|NULL|NULL|'chapter 705600000'\n"
      "highlight|1411200000|'Big play'|2469600000|'clutch'|'why'|annotations|'[\"Ann\",\"Bo\",\"Bo\"]'|NULL|"
      "'highlight 1411200000'\n"
      "highlight|2822400000|NULL|NULL|NULL|NULL|annotations|NULL|NULL|'highlight 2822400000'\n"
      "highlight|3528000000|'open'|NULL|'k'|NULL|annotations|NULL|NULL|'highlight 3528000000'\n");
  EXPECT_EQ(library.revision(clip), revision + 1);
}

TEST_F(AnnotationMarksTest, AReimportReplacesItsMarksAndKeepsWhatTheUserTookOver) {
  AnnotationsFile file;
  file.chapters = {{1, "One", {}}, {2, "Two", {}}, {2, "Two again", {}}, {3, "Three", {}}};
  ASSERT_TRUE(import_annotation_marks(library.db(), clip, vod, file));
  library.mark(clip, vod, "cut", 9);  // the user's own
  const auto id_of = [&](const char* text) {
    return library.scalar("SELECT id FROM marks WHERE text = ?1", std::string(text));
  };
  // Renamed, moved, deleted.
  ASSERT_TRUE(update_mark_text(library.db(), id_of("One"), std::string("Mine")));
  ASSERT_TRUE(move_mark_checked(library.db(), clip, std::nullopt, id_of("Two"), 7));
  ASSERT_TRUE(delete_mark_row(library.db(), id_of("Three")));

  ASSERT_TRUE(import_annotation_marks(library.db(), clip, vod, file));
  EXPECT_EQ(library.scalar("SELECT count(*) FROM marks WHERE source = 'user' AND kind = 'chapter'"), 2);
  auto texts = [&] {
    auto statement =
        library.conn().prepare("SELECT coalesce(text, kind) || ':' || source FROM marks ORDER BY at, id");
    std::string text;
    while (statement && statement->step().value_or(false)) text += statement->column_text(0) + " ";
    return text;
  };
  // Both chapters at 2 s share the moved mark's key, so neither comes back;
  // the deleted one does.
  EXPECT_EQ(texts(), "Mine:user Three:annotations Two:user cut:user ");
  EXPECT_EQ(library.scalar("SELECT count(*) FROM marks WHERE kind = 'cut'"), 1);

  // A file without chapters takes only the imported marks away.
  ASSERT_TRUE(import_annotation_marks(library.db(), clip, vod, AnnotationsFile{}));
  EXPECT_EQ(texts(), "Mine:user Two:user cut:user ");
}

TEST_F(AnnotationMarksTest, AMissingClipIsRefused) {
  EXPECT_EQ(import_annotation_marks(library.db(), 999, vod, AnnotationsFile{}).error().text(),
            "That clip is gone.");
}

}  // namespace
}  // namespace wq
