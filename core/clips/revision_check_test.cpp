/*
 * Tests the revision check against a real library: which revisions a change raises, what a refused
 * or failing change leaves behind, and that a change joins a transaction already open. The changes
 * run through set_clip_title and checked_change, and the titles and revisions are then read back.
 */
#include "core/clips/revision_check.h"

#include <gtest/gtest.h>

#include "core/clips/clip_content.h"
#include "core/clips/testing/model_fixture.h"
#include "core/store/row_reader.h"

namespace wq {
namespace {

TEST(RevisionCheck, RaisesTheClipAndTheBarItIsShownOn) {
  testing::ModelLibrary library;
  const int64_t vod = library.add_vod("1");
  const int64_t whole = library.whole_of(vod);
  const int64_t edit = library.new_edit();
  const int64_t shown = library.new_bar_clip(edit);
  const int64_t hidden = library.new_bar_clip(whole);
  library.exec("UPDATE clips SET shown = 0 WHERE id = ?1", hidden);
  // `owner` is the clip watched beside the changed one. In the last two cases it is only a
  // bystander, which must keep its revision.
  struct Case {
    int64_t clip, owner;
    int64_t owner_raise;
  };
  for (const Case c :
       {Case{shown, edit, 1}, Case{hidden, whole, 0}, Case{edit, whole, 0}, Case{whole, edit, 0}}) {
    // Both are read afresh in each round because earlier rounds raise them too: `edit` already
    // gains one as the owner of `shown` before its own turn.
    const int64_t clip_before = library.revision(c.clip), owner_before = library.revision(c.owner);
    ASSERT_TRUE(set_clip_title(library.db(), c.clip, "renamed"));
    EXPECT_EQ(library.revision(c.clip), clip_before + 1) << c.clip;
    EXPECT_EQ(library.revision(c.owner), owner_before + c.owner_raise) << c.clip;
  }
}

TEST(RevisionCheck, StaleOrGoneChangesNothing) {
  testing::ModelLibrary library;
  const int64_t edit = library.new_edit("before");
  const auto rename = [&](int64_t clip, std::optional<int64_t> expected) {
    return checked_change(library.db(), clip, expected, [&] {
      return library.conn().run("UPDATE clips SET title = 'after' WHERE id = ?1", clip);
    });
  };
  // A new clip stands at revision 0, so expecting 5 is refused before the rename runs.
  auto stale = rename(edit, 5);
  ASSERT_FALSE(stale);
  EXPECT_TRUE(stale.error().is_stale());
  EXPECT_EQ(stale.error().text(), "That clip has changed since (revision 0, not 5).");
  EXPECT_EQ(clip_title(library.db(), edit).value(), "before");
  EXPECT_EQ(library.revision(edit), 0);

  ASSERT_TRUE(rename(edit, 0));
  EXPECT_EQ(library.revision(edit), 1);

  auto gone = rename(999, 0);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().text(), "That clip is gone.");

  // A failing change raises nothing and is rolled back with its transaction.
  auto failing = checked_change(library.db(), edit, std::nullopt, [&]() -> Result<void> {
    // The title is written before the failure, so finding "after" again below proves that the
    // write was undone.
    WQ_CHECK(library.conn().run("UPDATE clips SET title = 'half' WHERE id = ?1", edit));
    return fail("no");
  });
  ASSERT_FALSE(failing);
  EXPECT_EQ(clip_title(library.db(), edit).value(), "after");
  EXPECT_EQ(library.revision(edit), 1);
}

TEST(RevisionCheck, JoinsTheCallersTransaction) {
  testing::ModelLibrary library;
  const int64_t edit = library.new_edit("before");
  library.exec("BEGIN");
  ASSERT_TRUE(set_clip_title(library.db(), edit, "inside"));
  // A transaction still open here shows that the change did not commit on its own; the rollback
  // then takes back both the title and the raised revision.
  EXPECT_TRUE(library.conn().in_transaction());
  library.exec("ROLLBACK");
  EXPECT_EQ(clip_title(library.db(), edit).value(), "before");
  EXPECT_EQ(library.revision(edit), 0);
}

}  // namespace
}  // namespace wq
