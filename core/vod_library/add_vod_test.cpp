// Taking files in on a real library with the real FFmpeg: a received file
// moves into the received folder under its VOD's id; a stale removed copy is
// erased before the same file is added again.

#include "core/vod_library/add_vod.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/base/testing/failing_file_ops.h"
#include "core/media/testing/media_fixtures.h"
#include "core/store/testing/temp_library.h"
#include "core/vod_library/local_file.h"
#include "core/vod_removal/erase_vod.h"
#include "core/vods/stretch_rows.h"

namespace wq {
namespace {

namespace fs = std::filesystem;

// A temporary library with an intake on it. The intake starts without an erase_stale callback, so
// a stale copy would be left to the background erase until a test sets one.
class AddVodTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(create_library_dirs(library.paths)); }

  // Makes a real one-second video of 64x48 at 10 frames a second in the incoming folder, since
  // receive_file has FFmpeg probe what it is given.
  fs::path arrived(const std::string& name) {
    fs::create_directories(incoming_dir(library.paths.root));
    return testing::make_media(incoming_dir(library.paths.root) / name,
                               {"-f", "lavfi", "-i", "testsrc=d=1:s=64x48:r=10", "-t", "1"});
  }
  // Answers -1 when the query gives no value, so that can't be taken for a count of 0.
  int64_t count(const std::string& sql, int64_t id) {
    return library.db.conn.query_int64(sql, id).value().value_or(-1);
  }

  testing::TempLibrary library;
  std::mutex write_lock;
  // Holds references to the lock and the library's database, so it is declared after both.
  Intake intake{write_lock, library.db, {}};
};

TEST_F(AddVodTest, AReceivedFileBecomesANewVodAndMovesUnderItsId) {
  // The upper-case extension is deliberate: the file must end up as "mp4" while the title keeps
  // the stem "Clip".
  const fs::path file = arrived("Clip.MP4");
  auto stored = receive_file(intake, file.string());
  ASSERT_TRUE(stored) << stored.error().text();
  const VodRecord& vod = stored->record;
  const fs::path kept = received_file_path(library.paths.root, vod.id, "mp4");
  EXPECT_TRUE(stored->created);
  EXPECT_TRUE(vod.received);
  // A received VOD is identified by its own id and not by its path, so the move doesn't change its
  // identity.
  EXPECT_EQ(vod.platform_id, "received:" + std::to_string(vod.id));
  EXPECT_EQ(vod.source_path, kept.string());
  EXPECT_EQ(vod.url, kept.string());
  EXPECT_EQ(vod.title, "Clip");
  EXPECT_EQ(vod.status, VodStatus::queued);
  EXPECT_TRUE(fs::exists(kept));
  EXPECT_FALSE(fs::exists(file));

  // Only a received file may lie in the library; another part of it is refused.
  const fs::path inside = library.paths.root / "work" / "copy.mp4";
  fs::create_directories(inside.parent_path());
  fs::copy_file(kept, inside);
  // receive_file lets a file lie in the library's media folder; "work" is inside the library but
  // outside that folder.
  auto refused = receive_file(intake, inside.string());
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().text().ends_with("is part of Wrenquill's own data.")) << refused.error().text();
  // The kept file does lie in the media folder, but add_local_file doesn't pass the received flag,
  // so the exception doesn't apply.
  auto added = add_local_file(intake, kept.string());
  ASSERT_FALSE(added);
  EXPECT_TRUE(added.error().text().ends_with("is part of Wrenquill's own data.")) << added.error().text();
}

// The data folders reached through a link (a linked ~/.local/share): the
// full path of a file has its links resolved, and still lies in them.
TEST(LocalFileTest, TheLibrarysOwnFilesAreRefusedThroughALinkedDataFolder) {
  testing::TempFolder folder;
  fs::create_directories(folder.path() / "real");
  fs::create_directory_symlink(folder.path() / "real", folder.path() / "linked");
  const LibraryPaths paths = testing::temp_library_paths(folder.path() / "linked");
  ASSERT_TRUE(create_library_dirs(paths));
  fs::create_directories(media_dir(paths.root));
  // The own-data check comes after the extension and FFmpeg checks, so only real media gets far
  // enough to be refused by it.
  const fs::path video = testing::make_media(media_dir(paths.root) / "3.mp4",
                                             {"-f", "lavfi", "-i", "testsrc=d=1:s=64x48:r=10", "-t", "1"});
  // Covers the second guarded folder, the application data, which is checked apart from the
  // library root.
  const fs::path settings =
      testing::make_media(paths.app_data_dir / "voice.wav", {"-f", "lavfi", "-i", "sine=d=1"});
  // Each file is named once through the link and once by its resolved path. The refusal repeats
  // the path as it was given, so the expected sentence is built from `own`.
  for (const fs::path& own : {video, fs::canonical(video), settings, fs::canonical(settings)}) {
    auto refused = read_local_file(fs::path("ffmpeg"), own.string(), paths);
    ASSERT_FALSE(refused) << own;
    EXPECT_EQ(refused.error().text(), home_relative(own.string()) + " is part of Wrenquill's own data.");
  }
  // What the library received itself may lie in its media folder.
  EXPECT_TRUE(read_local_file(fs::path("ffmpeg"), fs::canonical(video).string(), paths, true));
}

TEST_F(AddVodTest, AReceivedFileThatCannotMoveStaysUsableWhereItArrived) {
  const fs::path file = arrived("talk.mkv");
  testing::FailingFileOps ops;
  // move_file tries a hard link and then a rename, so both must fail for the file to stay put.
  ops.fail_when([](const testing::FileOpCall& call) {
    return call.op == testing::FileOp::hard_link || call.op == testing::FileOp::rename_no_replace;
  });
  auto stored = receive_file(intake, file.string(), ops);
  // The add still succeeds: the VOD was stored before the move was tried, and its file can still
  // be read.
  ASSERT_TRUE(stored) << stored.error().text();
  EXPECT_TRUE(stored->created);
  // The row is updated only after a move, so it isn't marked as received here.
  EXPECT_FALSE(stored->record.received);
  // The stored path is the one read_local_file resolved, hence the canonical form.
  EXPECT_EQ(stored->record.source_path, fs::canonical(file).string());
  EXPECT_TRUE(fs::exists(file));
}

TEST(MoveFile, NeverReplacesTheTarget) {
  testing::TempFolder folder;
  const fs::path source = folder.path() / "a", target = folder.path() / "b";
  std::ofstream(source) << "new";
  std::ofstream(target) << "old";
  // The hard link meets an existing name and fails with EEXIST, which move_file returns without
  // trying the rename.
  EXPECT_FALSE(move_file(real_file_ops(), source, target));
  EXPECT_TRUE(fs::exists(source));
  EXPECT_EQ(fs::file_size(target), 3u);
  // With the target gone, the same call goes through and the source's name disappears.
  fs::remove(target);
  ASSERT_TRUE(move_file(real_file_ops(), source, target));
  EXPECT_FALSE(fs::exists(source));
  EXPECT_TRUE(fs::exists(target));
}

TEST_F(AddVodTest, AStaleRemovedCopyIsErasedBeforeTheFileIsAddedAgain) {
  const fs::path file =
      testing::make_media(library.folder.path() / "night.wav", {"-f", "lavfi", "-i", "sine=d=1"});
  auto first = add_local_file(intake, file.string());
  ASSERT_TRUE(first) << first.error().text();
  const int64_t old_id = first->record.id;
  // Removing the clip that stands for the whole VOD leaves a row that nothing uses, which is what
  // find_stale_copy looks for.
  ASSERT_TRUE(library.db.conn.run("DELETE FROM clips WHERE whole_of = ?1", old_id));
  // Gives the old copy a dependent row, so the test can see that the erase takes more than the
  // VOD's own row.
  ASSERT_TRUE(library.db.conn.run(
      "INSERT INTO segments (vod_id, start, end, text, words) VALUES (?1, 0, 1, 'old words', '[]')", old_id));

  std::vector<int64_t> erased;
  WorkerState workers;
  // Set after the first add and run by the second. It performs the real erase with the same write
  // lock, so it can finish only if replace_stale_vod has let go of that lock.
  intake.erase_stale = [&](int64_t vod_id) -> Result<void> {
    erased.push_back(vod_id);
    const EraseContext context{write_lock, library.db, workers, {}, {}, {}, {}};
    const std::atomic<bool> never = false;
    return erase_vod(context, vod_id, false, never);
  };
  auto again = add_local_file(intake, file.string());
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_TRUE(again->created);
  EXPECT_NE(again->record.id, old_id);
  EXPECT_EQ(again->stale_vod, std::nullopt);  // nothing left for the background erase
  // The callback ran exactly once, and for the old copy.
  EXPECT_EQ(erased, std::vector{old_id});
  EXPECT_EQ(count("SELECT count(*) FROM vods WHERE id = ?1", old_id), 0);
  EXPECT_EQ(count("SELECT count(*) FROM segments WHERE vod_id = ?1", old_id), 0);
  // The new VOD has a stretch of its own, so its transcription doesn't depend on the erased copy.
  EXPECT_EQ(list_stretches(library.db, again->record.id)->size(), 1u);
}

// The old copy's transcription doesn't stop in time: the add goes on all the
// same, and the old row, its identity freed, is left to the background erase.
TEST_F(AddVodTest, AStaleCopyWhoseTranscriptionWontStopIsLeftToTheBackgroundErase) {
  const fs::path file =
      testing::make_media(library.folder.path() / "night.wav", {"-f", "lavfi", "-i", "sine=d=1"});
  auto first = add_local_file(intake, file.string());
  ASSERT_TRUE(first) << first.error().text();
  const int64_t old_id = first->record.id;
  ASSERT_TRUE(library.db.conn.run("DELETE FROM clips WHERE whole_of = ?1", old_id));

  WorkerState workers;
  // An entry that nothing takes off the running list acts as a transcription that ignores the
  // request to stop.
  RunningStretch stuck;
  stuck.vod_id = old_id;
  workers.running.push_back(stuck);
  intake.erase_stale = [&](int64_t vod_id) -> Result<void> {
    // The last value keeps the erase from waiting long for the stuck stretch: 400 milliseconds.
    const EraseContext context{write_lock, library.db, workers, {},
                               {},         {},         {},      std::chrono::milliseconds(400)};
    const std::atomic<bool> never = false;
    return erase_vod(context, vod_id, false, never);
  };
  auto again = add_local_file(intake, file.string());
  ASSERT_TRUE(again) << again.error().text();
  // A new row could be made although the old one remains, because the old one gave up its
  // identity.
  EXPECT_TRUE(again->created);
  EXPECT_NE(again->record.id, old_id);
  EXPECT_EQ(again->stale_vod, old_id);
  // The list holds a copy of `stuck`, but both share one stop flag, so this reads what the erase
  // set.
  EXPECT_TRUE(stuck.stop->load());
}

}  // namespace
}  // namespace wq
