/*
 * Exercises storing by link against a real library: a stale copy, a removed copy still in use, a
 * competing writer and the partial flag. A VOD is "removed" here by deleting its whole clip by
 * SQL, which leaves the vods row behind unlisted. What happens next depends on that row's
 * `pieces`: none makes it stale, one or more brings the same row back.
 */
#include "core/vods/vod_intake.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/store/paths.h"
#include "core/vods/stretch_rows.h"
#include "core/vods/testing/row_fixture.h"
#include "core/vods/vod_rows.h"

namespace wq {
namespace {

TEST(StoreAddedVod, AStaleCopyGivesUpItsIdentityAndANewVodIsQueued) {
  testing::RowLibrary library;
  const int64_t old_id = library.add_vod("v1");
  library.exec("DELETE FROM clips WHERE whole_of = ?1", old_id);  // removed from the library

  auto stored = store_added_vod(library.db(), testing::sample_vod_info("v1"), std::nullopt);
  ASSERT_TRUE(stored) << stored.error().text();
  EXPECT_TRUE(stored->created);
  // The old row still exists at this point; only its platform id has changed, and its id is handed
  // back for erasing.
  EXPECT_NE(stored->record.id, old_id);
  EXPECT_EQ(stored->stale_vod, old_id);
  EXPECT_EQ(stored->record.status, VodStatus::queued);
  EXPECT_EQ(
      library.scalar("SELECT count(*) FROM vods WHERE platform_id = ?1", "v1#" + std::to_string(old_id)), 1);
  EXPECT_EQ(list_stretches(library.db(), stored->record.id)->size(), 1u);

  // Found again: nothing more is queued and nothing is stale.
  auto again = store_added_vod(library.db(), testing::sample_vod_info("v1"), std::nullopt);
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->created);
  EXPECT_EQ(again->stale_vod, std::nullopt);
  EXPECT_EQ(list_stretches(library.db(), stored->record.id)->size(), 1u);
}

// A write on another connection (a worker's, under WAL) while a VOD is
// stored: the store waits for it and then writes, instead of reading first and
// failing when its snapshot has gone stale by the time it writes.
TEST(StoreAddedVod, WaitsForAWriterOnAnotherConnection) {
  testing::RowLibrary library;
  library.add_vod("busy");
  // Starts as a failure, so the test can't pass if the callback is never run.
  Result<StoredVod> stored = fail("not run");
  library.while_another_writes(
      [&] { stored = store_added_vod(library.db(), testing::sample_vod_info("v2"), std::nullopt); });
  ASSERT_TRUE(stored) << stored.error().text();
  EXPECT_TRUE(stored->created);
  EXPECT_EQ(list_stretches(library.db(), stored->record.id)->size(), 1u);
}

TEST(StoreAddedVod, ARemovedCopyThatAnEditUsesIsPutBack) {
  testing::RowLibrary library;
  const int64_t old_id = library.add_vod("v1");
  library.exec("DELETE FROM clips WHERE whole_of = ?1", old_id);
  // One piece marks the removed VOD as used by an edit, so its identity must not be freed.
  library.exec("UPDATE vods SET pieces = 1 WHERE id = ?1", old_id);
  auto stored = store_added_vod(library.db(), testing::sample_vod_info("v1"), std::string("/x.mp4"));
  ASSERT_TRUE(stored) << stored.error().text();
  EXPECT_FALSE(stored->created);
  EXPECT_EQ(stored->record.id, old_id);
  EXPECT_TRUE(stored->record.listed);
  // "/x.mp4" was passed, but a source path is recorded only for a new row.
  EXPECT_EQ(stored->record.source_path, std::nullopt);
  EXPECT_EQ(stored->stale_vod, std::nullopt);
}

TEST(StoreAddedVod, PartialShowsForAWaitingVodWithoutAFile) {
  testing::RowLibrary library;
  auto stored = store_added_vod(library.db(), testing::sample_vod_info("v1"), std::nullopt);
  ASSERT_TRUE(stored);
  const auto root = library.db().paths.root;
  // An ofstream doesn't create missing directories, and its failure would go unnoticed here.
  std::filesystem::create_directories(media_dir(root));
  // The name starts with the VOD's id, which ties the partial download to its row.
  std::ofstream(media_dir(root) / (std::to_string(stored->record.id) + ".f1.mp4.part")) << "x";
  EXPECT_TRUE((*load_vod_for_event(library.db(), stored->record.id))->partial);
  library.exec("UPDATE vods SET source_path = '/x.mp4' WHERE id = ?1", stored->record.id);
  // The .part file is still on disk; having a source file of its own is enough to turn the flag
  // off.
  EXPECT_FALSE((*load_vod_for_event(library.db(), stored->record.id))->partial);
  // A missing row is a successful result holding nothing.
  EXPECT_EQ(*load_vod_for_event(library.db(), 999), std::nullopt);
}

}  // namespace
}  // namespace wq
