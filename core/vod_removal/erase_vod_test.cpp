// Erasing a VOD over a real library: batches with progress while another
// connection keeps writing, its files and rows gone at the end, the cases
// that leave it alone, and which source files go with it.

#include "core/vod_removal/erase_vod.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/media/peaks.h"
#include "core/store/paths.h"
#include "core/storyboards/storyboard_files.h"
#include "core/testing/scoped_env.h"
#include "core/vods/testing/row_fixture.h"
#include "core/vods/vod_rows.h"

namespace wq {
namespace {

namespace fs = std::filesystem;

class EraseVodTest : public ::testing::Test {
 protected:
  EraseVodTest() { root_ = library_.db().paths.root; }

  int64_t unused_vod(const std::string& platform_id) {
    const int64_t vod = library_.add_vod(platform_id, 3600.0);
    library_.exec("DELETE FROM clips WHERE whole_of = ?1", vod);
    return vod;
  }
  Result<void> erase(int64_t vod, bool keep_row) {
    EraseContext context{mutex_,
                         library_.db(),
                         workers_,
                         [](int64_t) {},
                         [this](int64_t vod, double p) {
                           progress_.push_back(p);
                           if (on_progress_) on_progress_(vod);
                         },
                         {},
                         drop_storyboards_,
                         stop_wait_};
    return erase_vod(context, vod, keep_row, stop_);
  }

  // Gives the VOD this many chat rows and transcript lines.
  int64_t fill_rows(int64_t vod, int chat, int segments) {
    library_.exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?2) "
        "INSERT INTO chat (vod_id, time, author, text, parts) SELECT ?1, i, 'a', 'gg ' || i, '[]' FROM n",
        vod, chat);
    library_.exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?2) "
        "INSERT INTO segments (vod_id, start, end, text, words) SELECT ?1, i, i + 1, 'word ' || i, '[]' FROM "
        "n",
        vod, segments);
    return vod;
  }

  testing::RowLibrary library_;
  fs::path root_;
  std::function<void(int64_t vod)> on_progress_;
  std::function<void(int64_t vod)> drop_storyboards_;
  std::chrono::milliseconds stop_wait_ = std::chrono::seconds(10);
  std::mutex mutex_;
  WorkerState workers_;
  std::atomic<bool> stop_{false};
  std::vector<double> progress_;
};

TEST_F(EraseVodTest, ErasesAHundredThousandSegmentsInBatchesWhileOthersWrite) {
  const int64_t vod = unused_vod("1");
  const int64_t other = library_.add_vod("2", 60.0);
  library_.exec(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 99999) "
      "INSERT INTO segments (vod_id, start, end, text, words) SELECT ?1, i, i + 1, 'word ' || i, '[]' FROM n",
      vod);
  library_.exec("INSERT INTO stretches (vod_id, start, end, status) VALUES (?1, 0, 10, 'done')", vod);
  ASSERT_TRUE(write_peaks(peaks_dir(root_), vod, {1, 2, 3}));
  testing::write_file(work_dir(root_) / (std::to_string(vod) + ".s1.m4a"), "audio");

  // A writer on its own connection, taking the same lock as every writer.
  std::atomic<bool> done = false;
  int writes = 0;
  std::thread writer([&] {
    LibraryDb own = library_.open_again();
    while (!done.load()) {
      {
        std::lock_guard lock(mutex_);
        if (own.conn.run("UPDATE vods SET note = 'busy' WHERE id = ?1", other)) ++writes;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  ASSERT_TRUE(erase(vod, false));
  done = true;
  writer.join();

  EXPECT_GT(progress_.size(), 300u);
  EXPECT_TRUE(std::ranges::is_sorted(progress_));
  EXPECT_DOUBLE_EQ(progress_.back(), 0.95);
  EXPECT_GT(writes, 0);
  EXPECT_FALSE(get_vod(library_.db(), vod).value());
  EXPECT_EQ(library_.scalar("SELECT count(*) FROM segments"), 0);
  EXPECT_EQ(library_.scalar("SELECT count(*) FROM stretches"), 0);
  EXPECT_FALSE(fs::exists(peaks_path(peaks_dir(root_), vod)));
  EXPECT_FALSE(fs::exists(work_dir(root_) / (std::to_string(vod) + ".s1.m4a")));
  EXPECT_TRUE(get_vod(library_.db(), other).value());
}

// Chat goes before the transcript, a batch at a time, and the progress is
// measured against the counts taken before the first batch.
TEST_F(EraseVodTest, ChatGoesFirstThenSegmentsWithProgressFromTheFirstCounts) {
  const int64_t vod = fill_rows(unused_vod("1"), 999, 10);
  ASSERT_TRUE(write_peaks(peaks_dir(root_), vod, {1, 2, 3}));
  ASSERT_TRUE(erase(vod, false));
  ASSERT_EQ(progress_.size(), 2u);
  EXPECT_DOUBLE_EQ(progress_[0], 0.95 * 999 / 1009);
  EXPECT_DOUBLE_EQ(progress_[1], 0.95);
  EXPECT_FALSE(get_vod(library_.db(), vod).value());
  EXPECT_EQ(library_.scalar("SELECT count(*) FROM chat") + library_.scalar("SELECT count(*) FROM segments"),
            0);
  EXPECT_FALSE(fs::exists(peaks_path(peaks_dir(root_), vod)));
}

// The stop flag, or an item that takes the VOD up again, ends the erase after
// the batch in hand: the VOD stays marked gone with its other rows and files,
// for a later erase to go on with.
TEST_F(EraseVodTest, AStopOrAReturningItemEndsTheEraseAfterTheBatchInHand) {
  const std::vector<std::pair<std::string, std::function<void(int64_t)>>> interruptions = {
      {"stop", [this](int64_t) { stop_ = true; }},
      {"item", [this](int64_t vod) { ASSERT_TRUE(add_whole_clip(library_.db(), vod, "again")); }},
  };
  for (const auto& [name, interrupt] : interruptions) {
    SCOPED_TRACE(name);
    stop_ = false;
    progress_.clear();
    const int64_t vod = fill_rows(unused_vod(name), 999, 10);
    ASSERT_TRUE(write_peaks(peaks_dir(root_), vod, {1, 2, 3}));
    on_progress_ = interrupt;
    ASSERT_TRUE(erase(vod, false));
    EXPECT_EQ(progress_.size(), 1u);
    EXPECT_EQ(library_.scalar("SELECT count(*) FROM chat WHERE vod_id = ?1", vod), 0);
    EXPECT_EQ(library_.scalar("SELECT count(*) FROM segments WHERE vod_id = ?1", vod), 10);
    EXPECT_EQ(library_.scalar("SELECT gone FROM vods WHERE id = ?1", vod), 1);
    EXPECT_TRUE(fs::exists(peaks_path(peaks_dir(root_), vod)));
  }
}

TEST_F(EraseVodTest, LeavesAloneWhatIsGoneOrUsedAndKeepsTheRowWhenAsked) {
  EXPECT_TRUE(erase(999, false));
  const int64_t used = library_.add_vod("1", 60.0);
  library_.exec("INSERT INTO segments (vod_id, start, end, text, words) VALUES (?1, 0, 1, 'kept', '[]')",
                used);
  EXPECT_TRUE(erase(used, false));
  EXPECT_EQ(library_.scalar("SELECT count(*) FROM segments WHERE vod_id = ?1", used), 1);
  EXPECT_EQ(library_.scalar("SELECT gone FROM vods WHERE id = ?1", used), 0);

  const int64_t kept = unused_vod("2");
  EXPECT_TRUE(erase(kept, true));
  EXPECT_EQ(library_.scalar("SELECT gone FROM vods WHERE id = ?1", kept), 1);
  EXPECT_TRUE(progress_.empty());
}

// A transcription that keeps running: its rows are deleted, and the erase
// ends without error after its wait, leaving the files for the erase the next
// start queues (the VOD is still unused then).
TEST_F(EraseVodTest, ATranscriptionThatWontStopEndsTheEraseQuietlyAndKeepsTheFiles) {
  const int64_t vod = unused_vod("stuck");
  const fs::path peaks = root_ / "peaks" / (std::to_string(vod) + ".peaks");
  fs::create_directories(peaks.parent_path());
  testing::write_file(peaks, "x");
  RunningStretch running;
  running.vod_id = vod;
  workers_.running.push_back(running);
  stop_wait_ = std::chrono::milliseconds(600);
  auto erased = erase(vod, true);
  EXPECT_TRUE(erased) << erased.error().text();
  EXPECT_TRUE(fs::exists(peaks));
  EXPECT_EQ(running.stop->load(), true);
  EXPECT_EQ(library_.db().conn.query_int64("SELECT gone FROM vods WHERE id = ?1", vod).value(), 1);
}

// The files and rows go under the write lock alone: the transcription
// threads and the commands that steer them keep their running list meanwhile.
TEST_F(EraseVodTest, TheRunningListIsFreeWhileFilesAndRowsGo) {
  const int64_t vod = fill_rows(unused_vod("1"), 3, 3);
  std::optional<bool> running_list_free;
  drop_storyboards_ = [&](int64_t) {
    std::thread([&] {
      std::unique_lock lock(workers_.mutex, std::try_to_lock);
      running_list_free = lock.owns_lock();
    }).join();
  };
  ASSERT_TRUE(erase(vod, false));
  EXPECT_EQ(running_list_free, true);
  EXPECT_EQ(library_.scalar("SELECT count(*) FROM vods WHERE id = ?1", vod), 0);
}

TEST_F(EraseVodTest, DeletesTheReceivedFileButNeverTheUsersOwn) {
  testing::TempDir outside;
  const fs::path users_file = outside / "mine.mp4";
  testing::write_file(users_file, "precious");
  const int64_t users = unused_vod("1");
  const int64_t ours = unused_vod("2");
  const fs::path received = received_file_path(root_, ours, "mp4");
  testing::write_file(received, "ours");
  library_.exec("UPDATE vods SET source_path = ?2 WHERE id = ?1", users, users_file.string());
  library_.exec("UPDATE vods SET received_ext = 'mp4' WHERE id = ?1", ours);
  ASSERT_TRUE(get_vod(library_.db(), ours).value()->received);
  EXPECT_TRUE(erase(users, false));
  EXPECT_TRUE(erase(ours, false));
  EXPECT_TRUE(fs::exists(users_file));
  EXPECT_FALSE(fs::exists(received));
}

// The VOD's pictures go with it, under either name the library gives them
// (a stamped one, "<id>-<ms>.<ext>", or a bare "<id>.<ext>"); another VOD's
// stay, even one whose id begins with the same digits.
TEST_F(EraseVodTest, ErasesTheVodsPicturesAndNoOthers) {
  const int64_t vod = unused_vod("1");
  const int64_t other = library_.add_vod("2", 60.0);
  const fs::path thumbs = thumb_path(root_, "");
  const std::string id = std::to_string(vod);
  const std::vector<std::string> ours = {id + "-1797799979152.jpg", id + ".png"};
  const std::vector<std::string> theirs = {id + "0-1797799979152.jpg", std::to_string(other) + "-1.webp"};
  for (const auto& name : ours) testing::write_file(thumbs / name, "picture");
  for (const auto& name : theirs) testing::write_file(thumbs / name, "picture");
  ASSERT_TRUE(erase(vod, true));
  for (const auto& name : ours) EXPECT_FALSE(fs::exists(thumbs / name)) << name;
  for (const auto& name : theirs) EXPECT_TRUE(fs::exists(thumbs / name)) << name;
}

TEST(StoryboardFileVodId, ReadsTheLeadingId) {
  EXPECT_EQ(storyboard_file_vod_id("42-7.sb"), 42);
  EXPECT_EQ(storyboard_file_vod_id("+5-1.sb"), 5);
  for (const char* name : {"42.sb", "x-7.sb", "-5-1.sb", "99999999999999999999-1.sb", "42-7.sbx", ".sb"})
    EXPECT_EQ(storyboard_file_vod_id(name), std::nullopt) << name;
}

}  // namespace
}  // namespace wq
