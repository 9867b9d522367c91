/*
 * Tests stretch and transcript queries on a fixture library, writing rows by SQL where a case
 * needs values the functions under test don't write. Each test covers one concern: list order,
 * reading back a done stretch with its audio path, and the limits of a time range.
 */
#include "core/vods/stretch_rows.h"

#include <gtest/gtest.h>

#include "core/vods/testing/row_fixture.h"

namespace wq {
namespace {

using testing::RowLibrary;

std::vector<int64_t> ids(const std::vector<StretchRecord>& stretches) {
  std::vector<int64_t> out;
  for (const StretchRecord& stretch : stretches) out.push_back(stretch.id);
  return out;
}

TEST(StretchRows, ListingOrders) {
  RowLibrary library;
  const int64_t vod = library.add_vod("1");
  // Ids run against start times: by start then id the list is 2, 3, 1, while the open list goes by
  // id and drops the done 2.
  library.exec("INSERT INTO stretches (id, vod_id, start, end, status) VALUES (1, ?1, 300, 600, 'queued')",
               vod);
  library.exec("INSERT INTO stretches (id, vod_id, start, end, status) VALUES (2, ?1, 0, 300, 'done')", vod);
  library.exec("INSERT INTO stretches (id, vod_id, start, end, status) VALUES (3, ?1, 0, 300, 'paused')",
               vod);
  EXPECT_EQ(ids(list_stretches(library.db(), vod).value()), (std::vector<int64_t>{2, 3, 1}));
  EXPECT_EQ(ids(list_open_stretches(library.db(), vod).value()), (std::vector<int64_t>{1, 3}));

  library.exec("UPDATE stretches SET status = x'01' WHERE id = 1");
  EXPECT_FALSE(list_stretches(library.db(), vod));  // a status of another storage type fails the row
}

TEST(StretchRows, DoneStretchAndAudioFile) {
  RowLibrary library;
  const int64_t vod = library.add_vod("1");
  auto id = insert_done_stretch(library.db(), vod, 12.5, std::nullopt, "imported");
  ASSERT_TRUE(id);
  // The upper-case extension must come back in lower case in the rebuilt path.
  library.exec("UPDATE stretches SET audio_ext = 'M4A' WHERE id = ?1", *id);
  auto stretches = list_stretches(library.db(), vod);
  ASSERT_TRUE(stretches);
  ASSERT_EQ(stretches->size(), 1u);
  const StretchRecord& stretch = stretches->front();
  EXPECT_EQ(stretch.status, VodStatus::done);
  EXPECT_EQ(stretch.progress, 1.0);
  EXPECT_EQ(stretch.start, 12.5);
  EXPECT_EQ(stretch.end, std::nullopt);
  EXPECT_EQ(stretch.model, "imported");
  EXPECT_EQ(stretch.audio_file,
            (library.db().paths.root / "work" / ("1.s" + std::to_string(*id) + ".m4a")).string());

  // Two odd values at once: the hyphen makes the extension unusable, so there is no path, and the
  // capital in the status makes it read as error. Neither fails the row.
  library.exec("UPDATE stretches SET audio_ext = 'm-4a', status = 'Done' WHERE id = ?1", *id);
  stretches = list_stretches(library.db(), vod);
  EXPECT_EQ(stretches->front().audio_file, std::nullopt);
  EXPECT_EQ(stretches->front().status, VodStatus::error);
}

TEST(StretchRows, TranscriptLinesOfARange) {
  RowLibrary library;
  const int64_t vod = library.add_vod("1");
  for (double start : {5.0, 10.0, 15.0, 20.0, 25.0})
    library.exec(
        "INSERT INTO segments (vod_id, start, end, text, words) VALUES (?1, ?2, ?2 + 1, 'line', '[]')", vod,
        start);
  library.exec("UPDATE segments SET speaker = 'ann' WHERE start = 10");
  // The start limit is included and the end limit is not: 10 and 15 come back, 20 doesn't. Without
  // an end, 10, 15, 20 and 25 do.
  auto lines = read_transcript_lines(library.db(), vod, 10, 20.0);
  ASSERT_TRUE(lines);
  ASSERT_EQ(lines->size(), 2u);
  EXPECT_EQ((*lines)[0].start, 10);
  EXPECT_EQ((*lines)[0].speaker, "ann");
  EXPECT_EQ((*lines)[1].start, 15);
  EXPECT_EQ(read_transcript_lines(library.db(), vod, 10, std::nullopt)->size(), 4u);
}

}  // namespace
}  // namespace wq
