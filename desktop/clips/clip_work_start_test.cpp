// What the clip work at start clears of an earlier run and what it queues.

#include "desktop/clips/clip_work_start.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/base/file_facts.h"
#include "core/library_files/leftovers.h"
#include "core/store/paths.h"
#include "core/testing/scoped_env.h"
#include "core/vods/new_clip_row.h"
#include "desktop/clips/testing/clips_world.h"

namespace wq {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Each test gets a new fixture, so its own world with one vod and no clips yet.
class ClipWorkStartTest : public ::testing::Test {
 protected:
  // Runs after the member initializers, so the 0 given to vod below doesn't overwrite the id.
  ClipWorkStartTest() { vod = world.add_file_vod("/talk.mp4", 600); }
  int64_t add(double start, double end, bool shown = true) {
    return world.json("add_clip", {{"vodId", vod}, {"start", start}, {"end", end}, {"shown", shown}})["id"];
  }
  // Puts a file where the row will say it is: clip 7 gets "7-1.mp4", matching make 1 and the mp4
  // extension. The text inside is no video, which is enough where files are only kept or deleted.
  fs::path make_ready(int64_t clip) {
    const fs::path file = clips_dir(world.paths().root) / (std::to_string(clip) + "-1.mp4");
    testing::write_file(file, "render " + std::to_string(clip));
    world.exec("UPDATE renders SET status = 'ready', file_ext = 'mp4', make = 1 WHERE clip_id = ?1", clip);
    return file;
  }

  testing::ClipsWorld world;
  int64_t vod = 0;
};

// One shown clip and three hidden ones, which differ in handed_out: untouched, 2 and 1. All three
// hidden rows must go, but the render with level 2 stays on disk.
TEST_F(ClipWorkStartTest, HiddenClipsGoWithTheirFilesUnlessHandedOutForGood) {
  const int64_t kept = add(1, 2), plain_hidden = add(3, 4, false), for_good = add(5, 6, false),
                copied = add(7, 8, false);
  for (int64_t clip : {kept, plain_hidden, for_good, copied}) make_ready(clip);
  world.exec("UPDATE renders SET handed_out = 2 WHERE clip_id = ?1", for_good);
  world.exec("UPDATE renders SET handed_out = 1 WHERE clip_id = ?1", copied);
  const fs::path copy = clip_dir(world.paths().root, copied) / "Talk.mp4";
  fs::create_directories(copy.parent_path());
  // A hard link is a second name for the same bytes, so they stay readable through "Talk.mp4"
  // after the render's own name is deleted. The last expectation checks that the clean-up leaves
  // this second name alone.
  fs::create_hard_link(clips_dir(world.paths().root) / (std::to_string(copied) + "-1.mp4"), copy);

  ASSERT_TRUE(tidy_clip_work(*world.core));
  EXPECT_TRUE(world.clip(kept));
  for (int64_t clip : {plain_hidden, for_good, copied}) EXPECT_FALSE(world.clip(clip));
  const auto render = [&](int64_t clip) { return clips_dir(world.paths().root) / (std::to_string(clip) + "-1.mp4"); };
  EXPECT_TRUE(fs::exists(render(kept)));
  EXPECT_FALSE(fs::exists(render(plain_hidden)));
  EXPECT_TRUE(fs::exists(render(for_good)));
  EXPECT_FALSE(fs::exists(render(copied)));
  EXPECT_TRUE(fs::exists(copy));
}

// The four bar clips stand as added, cutting, ready and failed. Only the first two may be queued,
// in the order they were added, with the edit behind them.
TEST_F(ClipWorkStartTest, UnmadeRendersAreQueuedAndCutOffEditsWaitQueuedAgain) {
  const int64_t waiting = add(1, 2), cutting = add(3, 4), ready = add(5, 6), failed = add(7, 8);
  make_ready(ready);
  world.exec("UPDATE renders SET status = 'cutting' WHERE clip_id = ?1", cutting);
  world.exec("UPDATE renders SET status = 'error' WHERE clip_id = ?1", failed);
  int64_t edit = 0;
  {
    // The row is written straight through the connection, so the test takes the mutex itself. The
    // block must end before tidy_clip_work, which locks the same mutex.
    std::lock_guard lock(world.core->library.mutex);
    edit = *new_clip_row(world.db().conn, "Edit", std::nullopt);
  }
  world.exec("UPDATE renders SET status = 'cutting' WHERE clip_id = ?1", edit);

  const auto queued = tidy_clip_work(*world.core);
  ASSERT_TRUE(queued) << queued.error().text();
  // The edit a crash cut off is queued after the bar clips, not left
  // waiting for a render nothing will make.
  EXPECT_EQ(*queued, (std::vector<int64_t>{waiting, cutting, edit}));
  EXPECT_EQ(world.clip(cutting)->status, RenderStatus::cutting) << "a bar clip is queued as it is";
  // The comparison is done in SQL and yields 1 when it holds, so the text can be checked as a
  // number. Unlike the bar clip above, the edit has been set back from cutting.
  EXPECT_EQ(world.scalar("SELECT status = 'waiting' FROM renders WHERE clip_id = ?1", edit), 1);
}

// Three files are listed for deletion, and only the one that lies in the clips folder and still
// matches its entry may go. The pictures folder is checked in the same run.
TEST_F(ClipWorkStartTest, LeftoversInsideTheClipsFolderOnlyAndPicturesOfLiveClips) {
  const fs::path root = world.paths().root;
  const fs::path stuck = clips_dir(root) / "old-render.mp4";
  const fs::path changed = clips_dir(root) / "changed.mp4";
  const fs::path outside = root / "not-ours.mp4";
  for (const fs::path& file : {stuck, changed, outside}) testing::write_file(file, "bytes");
  // Takes size and time from the file as it is on disk, so an entry matches until the test alters
  // one of the two.
  auto listed = [&](const fs::path& file) {
    const auto facts = file_facts(file);
    return Leftover{file, facts->size, facts->modified};
  };
  std::vector<Leftover> entries = {listed(stuck), listed(changed), listed(outside)};
  // The file holds 5 bytes and its entry now says 6, which looks the same as a file written to
  // after it was listed.
  entries[1].size += 1;  // it has been written since
  testing::write_file(leftovers_path(root), *leftovers_json(entries));

  const int64_t live = add(1, 2);
  const fs::path pictures = clip_thumb_path(root, live).parent_path();
  const std::string live_name = std::to_string(live) + ".png";
  // Each name but the first fails in its own way: a number without a clip, nothing before the
  // ending, a letter, a sign without digits, and a live id with the wrong ending.
  for (const std::string& name : {live_name, std::string("999.png"), std::string(".png"), std::string("x.png"),
                                  std::string("+.png"), std::to_string(live) + ".jpg"})
    testing::write_file(pictures / name, "png");

  ASSERT_TRUE(tidy_clip_work(*world.core));
  EXPECT_FALSE(fs::exists(stuck));
  EXPECT_TRUE(fs::exists(changed)) << "a file that changed isn't ours any more";
  EXPECT_TRUE(fs::exists(outside)) << "nothing outside the clips folder is deleted";
  EXPECT_FALSE(fs::exists(leftovers_path(root))) << "nothing is left to delete";
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(pictures)) left.push_back(entry.path().filename().string());
  // Comparing the whole list also catches a stray file that the test didn't think of.
  EXPECT_EQ(left, std::vector<std::string>{live_name});

  // A malformed list is ignored, then removed with nothing in it.
  testing::write_file(leftovers_path(root), "{not json");
  // Start must succeed in spite of the unreadable list, or one damaged file would keep the clip
  // work from starting.
  ASSERT_TRUE(tidy_clip_work(*world.core));
  EXPECT_FALSE(fs::exists(leftovers_path(root)));
}

}  // namespace
}  // namespace wq
