// Recording undo steps: one per change that changed something, the redo list
// taken along, the view noted, 200 steps a document at most.

#include "core/history/change_history.h"

#include <gtest/gtest.h>

#include "core/bars/bar_clips.h"
#include "core/clips/clip_content.h"
#include "core/clips/testing/model_fixture.h"

namespace wq {
namespace {

class ChangeHistoryTest : public ::testing::Test {
 protected:
  ChangeHistoryTest() {
    vod = library.add_vod("1");
    edit = library.new_edit("Cuts");
  }
  std::optional<DocSnapshot> snap(const Doc& doc) { return snapshot_clip(library.db(), doc).value(); }
  size_t steps(const Doc& doc) {
    // Looked up with find, since indexing would add an empty list while counting.
    auto found = history.undo.find(doc);
    return found == history.undo.end() ? 0 : found->second.size();
  }

  testing::ModelLibrary library;
  HistoryState history;
  int64_t vod = 0, edit = 0;
};

TEST_F(ChangeHistoryTest, AStepOnlyForAChange) {
  const Doc of_vod{Doc::Kind::vod, vod};
  auto before = snap(of_vod);
  // `before` is passed as a copy, so the same snapshot serves again once the clip has been made.
  record_history(history, library.db(), of_vod, "Clip added", before);
  EXPECT_EQ(steps(of_vod), 0u) << "nothing changed";

  ASSERT_TRUE(create_range_clip_checked(library.db(), "c", library.whole_of(vod), true, 1, 2, vod, std::nullopt));
  record_history(history, library.db(), of_vod, "Clip added", before);
  // The reference to the last step below needs a list that isn't empty.
  ASSERT_EQ(steps(of_vod), 1u);
  const HistoryEntry& step = history.undo[of_vod].back();
  EXPECT_EQ(step.label, "Clip added");
  EXPECT_EQ(step.revision, library.revision(library.whole_of(vod)));
  // The first call returned before it reached the counter, so the first step kept has number 1.
  EXPECT_EQ(step.sequence, 1u);
  EXPECT_EQ(step.before.bar_clips.size(), 0u);
  EXPECT_EQ(step.after.bar_clips.size(), 1u);

  // Hiding the clip takes it out of the bar's snapshot: a change.
  before = snap(of_vod);
  // Copied out now, because the next recording pushes onto the same vector and may leave `step`
  // dangling.
  const int64_t clip = step.after.bar_clips.front().id;
  ASSERT_TRUE(hide_bar_clip(library.db(), clip));
  record_history(history, library.db(), of_vod, "Clip cut", before);
  EXPECT_EQ(steps(of_vod), 2u);

  // No before snapshot, or a document that is gone: nothing.
  record_history(history, library.db(), of_vod, "x", std::nullopt);
  const Doc gone{Doc::Kind::edit, 999};
  EXPECT_FALSE(snap(gone));
  const Doc of_edit{Doc::Kind::edit, edit};
  // Taken while the edit still exists, so it is the missing state afterwards that keeps the step
  // from being recorded.
  before = snap(of_edit);
  ASSERT_TRUE(delete_clip_row(library.db(), edit));
  record_history(history, library.db(), of_edit, "Edit deleted", before);
  EXPECT_EQ(steps(of_edit), 0u);
  EXPECT_EQ(steps(of_vod), 2u);
}

TEST_F(ChangeHistoryTest, RedoIsTakenAlongTheViewNotedAndTheListCapped) {
  const Doc of_edit{Doc::Kind::edit, edit};
  const Doc of_vod{Doc::Kind::vod, vod};
  // A redo step placed by hand; the next recording only has to move it, so its snapshots can stay
  // empty.
  history.redo[of_edit].push_back(HistoryEntry{of_edit, {}, {}, {}, {}, "undone", 0, 0});
  set_history_view(history, of_vod);
  auto rename = [&](const std::string& title) {
    auto before = snap(of_edit);
    // A failed ASSERT leaves only this lambda, not the test around it.
    ASSERT_TRUE(set_clip_title(library.db(), edit, title));
    record_history(history, library.db(), of_edit, "Edit renamed", before);
  };
  rename("First");
  ASSERT_EQ(steps(of_edit), 1u);
  EXPECT_FALSE(history.redo.contains(of_edit));
  EXPECT_EQ(history.undo[of_edit][0].discarded_redo.size(), 1u);
  EXPECT_EQ(history.undo[of_edit][0].view, of_vod);

  set_history_view(history, of_edit);
  rename("Second");
  EXPECT_EQ(history.undo[of_edit][1].view, std::nullopt) << "its own document in view";
  // The title is the same before and after, so the snapshots are equal; no step is added and no
  // sequence number used.
  rename("Second");
  EXPECT_EQ(steps(of_edit), 2u) << "the same name again changes nothing";

  // With "First" and "Second" this makes 252 steps. The cap drops the oldest 52, those two and
  // "Title 0" to "Title 49", so the list starts at "Title 50". The sequence still counts the
  // dropped ones and ends at 252.
  for (int i = 0; i < 250; ++i) rename("Title " + std::to_string(i));
  EXPECT_EQ(steps(of_edit), HistoryState::MAX_STEPS);
  EXPECT_EQ(history.undo[of_edit].back().after.content.title, "Title 249");
  EXPECT_EQ(history.undo[of_edit].front().after.content.title, "Title 50");
  EXPECT_EQ(history.undo[of_edit].back().sequence, 252u);

  forget_history(history, of_edit);
  EXPECT_EQ(steps(of_edit), 0u);
}

TEST_F(ChangeHistoryTest, AVodWithoutAWholeClipSnapshotsEmpty) {
  // Without its whole clip a VOD still gives a snapshot, only with empty lists; an edit that is
  // gone gives none.
  library.exec("DELETE FROM clips WHERE whole_of = ?1", vod);
  const Doc of_vod{Doc::Kind::vod, vod};
  auto snapshot = snap(of_vod);
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->form, DocSnapshot::Form::vod);
  EXPECT_TRUE(snapshot->marks.empty());
  EXPECT_TRUE(snapshot->bar_clips.empty());
  EXPECT_TRUE(same_doc_state(*snapshot, *snap(of_vod)));
  // The forms differ, which settles the comparison before any content is looked at.
  EXPECT_FALSE(same_doc_state(*snapshot, *snap(Doc{Doc::Kind::edit, edit})));
}

}  // namespace
}  // namespace wq
