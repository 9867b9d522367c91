// A VOD's vod_annotations row in a real library: written from a parsed
// file, replaced whole by the next import, read back, and refused whole when
// a stored text doesn't read.

#include "core/annotations/annotation_rows.h"

#include <gtest/gtest.h>

#include "core/annotations/annotations_file.h"
#include "core/base/unix_time.h"
#include "core/vods/testing/row_fixture.h"

namespace wq {
namespace {

// `members` is pasted in right after the highlights, so it must be empty or start with a comma. A
// file that doesn't parse fails the test with its sentence and gives an empty record to go on
// with.
AnnotationsFile file_with(const std::string& members) {
  auto file = parse_annotations_bytes(R"({"format":"wrenquill-annotations","version":1,
    "source":{"platform":"twitch","id":"1","duration":60},"transcript":{"segments":[]},
    "chapters":[],"highlights":[])" + members +
                                      "}");
  EXPECT_TRUE(file) << file.error().text();
  return file.value_or(AnnotationsFile{});
}

class AnnotationRowsTest : public ::testing::Test {
 protected:
  testing::RowLibrary library;
  int64_t vod = library.add_vod("v1");

  // SQLite's quote() gives the value as an SQL literal: a text stands in single quotes and a
  // missing value is a bare NULL, so the two can't be confused.
  std::string column(const std::string& name) {
    auto statement =
        library.conn().prepare("SELECT quote(" + name + ") FROM vod_annotations WHERE vod_id = ?1");
    EXPECT_TRUE(statement && statement->bind_all(vod) && statement->step().value_or(false));
    return statement ? statement->column_text(0) : "";
  }
};

TEST_F(AnnotationRowsTest, NoRowBeforeTheFirstImport) {
  EXPECT_EQ(read_annotations(library.db(), vod).value(), std::nullopt);
  EXPECT_EQ(read_annotations(library.db(), 999).value(), std::nullopt);
}

TEST_F(AnnotationRowsTest, AnImportWritesEveryColumn) {
  const int64_t before = unix_now_seconds();
  const AnnotationsFile file = file_with(R"(,"cast":[],"activity":[{"start":12,"end":13,"kind":"k"}],
    "produced":"abc","contexts":["pc"])");
  ASSERT_TRUE(write_vod_annotations(library.db(), vod, vod_annotations_row(file)));
  EXPECT_EQ(column("cast_members"), "'[]'");
  // The whole numbers 12 and 13 come out as 12.0 and 13.0 because the record holds them as
  // doubles, and the absent name is left out rather than written as null.
  EXPECT_EQ(column("activity"), R"('[{"start":12.0,"end":13.0,"kind":"k"}]')");
  // The value is stored as JSON, so a string keeps its double quotes inside the SQL ones.
  EXPECT_EQ(column("produced"), R"('"abc"')");
  EXPECT_EQ(column("povs"), "'[]'");
  EXPECT_EQ(column("contexts"), R"('["pc"]')");
  EXPECT_GE(library.scalar("SELECT imported_at FROM vod_annotations WHERE vod_id = ?1", vod), before);
  EXPECT_EQ(read_annotations(library.db(), vod).value(),
            (VodAnnotations{{}, {{12, 13, "k", std::nullopt}}, {}, {"pc"}}));

  // The next import replaces the row whole.
  const AnnotationsFile second = file_with(R"(,"cast":[{"name":"N","role":"r"}],"activity":[])");
  ASSERT_TRUE(write_vod_annotations(library.db(), vod, vod_annotations_row(second)));
  EXPECT_EQ(library.scalar("SELECT count(*) FROM vod_annotations"), 1);
  // The first import stored "abc"; a NULL now shows that nothing of the old row is merged into the
  // new one.
  EXPECT_EQ(column("produced"), "NULL");
  EXPECT_EQ(read_annotations(library.db(), vod).value(),
            (VodAnnotations{{{"N", {}, "r", std::nullopt, std::nullopt, std::nullopt}}, {}, {}, {}}));
}

TEST_F(AnnotationRowsTest, RowsFromBeforePovsAndContextsReadEmptyLists) {
  library.exec(
      "INSERT INTO vod_annotations (vod_id, cast_members, activity, produced, imported_at) VALUES (?1, '[]', "
      "'[]', NULL, 5)",
      vod);
  EXPECT_EQ(read_annotations(library.db(), vod).value(), VodAnnotations{});
}

TEST_F(AnnotationRowsTest, ATextThatDoesntReadFailsTheWholeRead) {
  // Each text is wrong in its own way: an activity without its kind, a point of view with only a
  // player, a number among the tags (which the file reader would skip), and a letter after a
  // complete list.
  const std::pair<const char*, const char*> broken[] = {
      {"activity", "'[{\"start\":1,\"end\":2}]'"},
      {"povs", "'[{\"player\":\"p\"}]'"},
      {"contexts", "'[1]'"},
      {"cast_members", "'[]x'"},
      {"activity", "7"},  // not text
  };
  for (const auto& [name, value] : broken) {
    // Each round starts from a row whose texts all read, so only the one column changed below can
    // make the read fail.
    library.exec("DELETE FROM vod_annotations");
    library.exec(
        "INSERT INTO vod_annotations (vod_id, cast_members, activity, imported_at, povs, contexts) VALUES "
        "(?1, '[]', '[]', 0, '[]', '[]')",
        vod);
    library.exec(std::string("UPDATE vod_annotations SET ") + name + " = " + value);
    EXPECT_FALSE(read_annotations(library.db(), vod)) << name;
  }
}

}  // namespace
}  // namespace wq
