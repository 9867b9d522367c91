/*
 * Runs the set-aside on a small library in a temporary folder and compares the file tree before
 * and after. The fixture fills a config and a data folder with files whose content is their own
 * name, so a file that lands under a wrong name shows. The date is fixed and the file operations
 * can be told to fail, which makes folder names and error texts exact. The last test fails the
 * steps of a run one after another and checks that no file is lost.
 */
#include "core/library_files/set_aside.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "core/base/testing/failing_file_ops.h"
#include "core/testing/scoped_env.h"

namespace wq {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using testing::FailingFileOps;
using testing::FileOp;
using testing::FileOpCall;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

constexpr year_month_day kDay{2026y, December, 15d};

// Every regular file under a folder, by its path relative to it, with its content.
std::map<std::string, std::string> files_under(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) files[fs::relative(entry.path(), folder).string()] = read_file(entry.path());
  return files;
}

// Each file of the library lies either at its old place or in the aside
// folder of its side, with its content, and nowhere else; files that aren't
// the library's never move.
void expect_every_file_reachable(const fs::path& folder, const std::map<std::string, std::string>& before,
                                 const std::string& aside) {
  // Equal counts rule out a second copy or a stray file, which the lookups below wouldn't notice.
  auto now = files_under(folder);
  EXPECT_EQ(now.size(), before.size());
  for (const auto& [relative, content] : before) {
    fs::path old_place = relative;
    // The first part of the path is the side: "data/media/5.mp4" has the aside place
    // "data/library-broken-2026-12-15/media/5.mp4".
    fs::path side = *old_place.begin();
    std::string aside_place = (side / aside / fs::relative(old_place, side)).string();
    // These stay at their old place even in a finished run, so finding them only in an aside
    // folder is a failure.
    bool movable = !relative.ends_with("settings.json") && !relative.ends_with("library-vx.sqlite") &&
                   !relative.starts_with("data/bin") && !relative.starts_with("data/models");
    bool at_old = now.contains(relative) && now[relative] == content;
    bool at_aside = now.contains(aside_place) && now[aside_place] == content;
    EXPECT_TRUE(at_old || (movable && at_aside)) << relative;
  }
}

class SetAsideTest : public ::testing::Test {
 protected:
  // HOME points at the temporary folder, so paths in error texts come out as "~/config/..." and
  // "~/data/...". The config side mixes the database files and two backups with two files that
  // must stay, "library-vx.sqlite" and "settings.json".
  SetAsideTest() {
    ::setenv("HOME", dir_.path().c_str(), 1);
    paths_ = {dir_ / "config", dir_ / "data", std::nullopt};
    for (const char* name :
         {"library.sqlite", "library.sqlite-wal", "library.sqlite-shm", "library-v40.sqlite",
          "library-v-3.sqlite", "library-vx.sqlite", "settings.json"})
      write_file(paths_.app_data_dir / name, name);
    // Nested entries such as "clips/7/a.mp4" check that a folder moves with all it holds; "bin"
    // and "models" must stay behind.
    for (const char* name :
         {"media/5.mp4", "media/received/6.mkv", "thumbs/5.jpg", "peaks/5.peaks", "storyboards/5-00.sb",
          "footage/5-0-1000.mp4", "clips/7.mp4", "clips/7/a.mp4", "leftovers.json", "clip-thumbs/7.png",
          "work/5.m4a", "bin/yt-dlp", "models/m/x.onnx"})
      write_file(paths_.root / name, name);
    // Taken after the files are written, as the state a full undo must restore.
    before_ = files_under(dir_.path());
  }

  // The result keeps a pointer to ops, so ops must outlive it.
  SetAsideSeams seams(FileOps& ops) {
    SetAsideSeams seams = real_set_aside_seams();
    seams.today = [] { return kDay; };
    seams.ops = &ops;
    return seams;
  }

  TempDir dir_;
  LibraryPaths paths_;
  std::map<std::string, std::string> before_;
};

TEST_F(SetAsideTest, MovesTheLibraryIntoDatedFoldersAndCountsUp) {
  FileOps& ops = real_file_ops();
  auto first = set_library_aside_impl(paths_, seams(ops));
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_EQ(*first, paths_.app_data_dir / "library-broken-2026-12-15");
  auto aside_data = files_under(*first);
  EXPECT_EQ(aside_data.size(), 5u);  // the database, its -wal and -shm, two backups
  EXPECT_TRUE(aside_data.contains("library-v-3.sqlite"));
  auto aside_root = files_under(paths_.root / "library-broken-2026-12-15");
  // Of the 13 files in the root, the two under bin and models stay, which leaves 11.
  EXPECT_EQ(aside_root.size(), 11u);
  EXPECT_EQ(aside_root["clips/7/a.mp4"], "clips/7/a.mp4");
  // What isn't the library's stays.
  EXPECT_EQ(files_under(paths_.root).size(), 13u);
  EXPECT_TRUE(fs::exists(paths_.root / "bin/yt-dlp"));
  EXPECT_TRUE(fs::exists(paths_.app_data_dir / "settings.json"));
  EXPECT_TRUE(fs::exists(paths_.app_data_dir / "library-vx.sqlite"));
  EXPECT_FALSE(fs::exists(paths_.root / "media"));

  // A second library of the same day; then a name taken on one side only is skipped.
  write_file(paths_.app_data_dir / "library.sqlite", "second");
  // Only the database is left to move this time, since the other entries went with the first run;
  // both folders are made all the same.
  auto second = set_library_aside_impl(paths_, seams(ops));
  ASSERT_TRUE(second) << second.error().text();
  EXPECT_EQ(second->filename(), "library-broken-2026-12-15-2");
  EXPECT_EQ(read_file(*second / "library.sqlite"), "second");
  EXPECT_TRUE(fs::is_directory(paths_.root / "library-broken-2026-12-15-2"));

  write_file(paths_.root / "library-broken-2026-12-15-3", "someone's file");
  write_file(paths_.app_data_dir / "library.sqlite", "third");
  // The name ending in "-3" is held by a plain file, which blocks it as a folder would.
  auto third = set_library_aside_impl(paths_, seams(ops));
  ASSERT_TRUE(third) << third.error().text();
  EXPECT_EQ(third->filename(), "library-broken-2026-12-15-4");
}

TEST_F(SetAsideTest, AMissingDatabaseFailsAndLeavesNoFolders) {
  fs::remove(paths_.app_data_dir / "library.sqlite");
  // The folders are made before the first move is tried, so the failure has to clear them away
  // again.
  auto result = set_library_aside_impl(paths_, seams(real_file_ops()));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(),
            "move ~/config/library.sqlite to ~/config/library-broken-2026-12-15/library.sqlite: "
            "it isn't there");
  EXPECT_FALSE(fs::exists(paths_.app_data_dir / "library-broken-2026-12-15"));
  EXPECT_FALSE(fs::exists(paths_.root / "library-broken-2026-12-15"));
}

TEST_F(SetAsideTest, OnlyTheDatabaseIsEnough) {
  TempDir other;
  LibraryPaths bare{other / "config", other / "data", std::nullopt};
  write_file(bare.app_data_dir / "library.sqlite", "db");
  auto result = set_library_aside_impl(bare, seams(real_file_ops()));
  ASSERT_TRUE(result) << result.error().text();
  EXPECT_EQ(read_file(*result / "library.sqlite"), "db");
  // The root's folder is made even with nothing to put in it.
  EXPECT_TRUE(fs::is_empty(bare.root / "library-broken-2026-12-15"));
}

TEST_F(SetAsideTest, AFailedMoveRollsEverythingBack) {
  FailingFileOps ops;
  // Matches only the move out of "media": during the undo the first path is the aside one, so the
  // moves back succeed.
  ops.fail_when([&](const FileOpCall& call) { return call.first == paths_.root / "media"; });
  auto result = set_library_aside_impl(paths_, seams(ops));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "move ~/data/media to ~/data/library-broken-2026-12-15/media: " +
                                       std::string(FailingFileOps::kInjected));
  EXPECT_EQ(files_under(dir_.path()), before_);
  EXPECT_FALSE(fs::exists(paths_.app_data_dir / "library-broken-2026-12-15"));
  EXPECT_FALSE(fs::exists(paths_.root / "library-broken-2026-12-15"));

  // The same with a program that holds a video open: the message names it.
  SetAsideSeams with_holder = seams(ops);
  // The same failing operations are in use; the finder only changes which message the user gets.
  with_holder.find_open_file = [&](const fs::path& path) -> std::optional<fs::path> {
    if (path == paths_.root / "media") return path / "5.mp4";
    return std::nullopt;
  };
  auto held = set_library_aside_impl(paths_, with_holder);
  ASSERT_FALSE(held);
  EXPECT_EQ(held.error().text(),
            "~/data/media/5.mp4 is open in another app. Close that app, then start a new library again.");
  EXPECT_EQ(files_under(dir_.path()), before_);
}

TEST_F(SetAsideTest, AFailedMoveBackIsNamedAndBothFoldersStay) {
  FailingFileOps ops;
  // A move back has the aside path as its source, so this match blocks the database's return while
  // the other files go home.
  fs::path aside_db = paths_.app_data_dir / "library-broken-2026-12-15/library.sqlite";
  ops.fail_when(
      [&](const FileOpCall& call) { return call.first == paths_.root / "thumbs" || call.first == aside_db; });
  auto result = set_library_aside_impl(paths_, seams(ops));
  ASSERT_FALSE(result);
  EXPECT_EQ(
      result.error().text(),
      "The library is partly set aside: ~/config/library-broken-2026-12-15/library.sqlite couldn't be moved "
      "back after this failed: move ~/data/thumbs to ~/data/library-broken-2026-12-15/thumbs: " +
          std::string(FailingFileOps::kInjected) + ". Move them back where they were before trying again.");
  EXPECT_TRUE(fs::exists(aside_db));
  EXPECT_TRUE(fs::is_directory(paths_.root / "library-broken-2026-12-15"));
  EXPECT_TRUE(fs::exists(paths_.root / "media/5.mp4"));  // moved back
  expect_every_file_reachable(dir_.path(), before_, "library-broken-2026-12-15");
}

// Fails each file operation of a clean run in turn, once as a single failure
// (the undo runs) and once as a crash (nothing after it reaches the disk).
TEST_F(SetAsideTest, FailingAnyStepLeavesEveryFileReachable) {
  std::size_t steps = 0;
  {
    TempDir probe;
    LibraryPaths copy{probe / "config", probe / "data", std::nullopt};
    // A run moves the files, so the steps are counted on a copy and the fixture stays whole for
    // the loops below.
    fs::copy(paths_.app_data_dir, copy.app_data_dir, fs::copy_options::recursive);
    fs::copy(paths_.root, copy.root, fs::copy_options::recursive);
    FailingFileOps counting;
    ASSERT_TRUE(set_library_aside_impl(copy, seams(counting)));
    steps = counting.call_count();
  }
  // Two folders and 14 moves (5 files in config, 9 entries in the root) make 16 steps, so the
  // bound would catch a probe that did next to nothing.
  ASSERT_GT(steps, 10u);
  for (bool crash : {false, true}) {
    for (std::size_t step = 0; step < steps; ++step) {
      SCOPED_TRACE((crash ? "crash at step " : "failure at step ") + std::to_string(step));
      TempDir run_dir;
      LibraryPaths copy{run_dir / "config", run_dir / "data", std::nullopt};
      fs::copy(paths_.app_data_dir, copy.app_data_dir, fs::copy_options::recursive);
      fs::copy(paths_.root, copy.root, fs::copy_options::recursive);
      FailingFileOps ops;
      // fail_from also makes the undo's moves fail, so files stay split between old and aside
      // places as after a crash; fail_call breaks one call and lets the undo work.
      crash ? ops.fail_from(step) : ops.fail_call(step);
      auto result = set_library_aside_impl(copy, seams(ops));
      // No step may fail unnoticed, the last one included.
      EXPECT_FALSE(result);
      expect_every_file_reachable(run_dir.path(), before_, "library-broken-2026-12-15");
      // A single failure is undone whole.
      if (!crash) {
        EXPECT_EQ(files_under(run_dir.path()), before_);
        EXPECT_FALSE(fs::exists(copy.app_data_dir / "library-broken-2026-12-15"));
        EXPECT_FALSE(fs::exists(copy.root / "library-broken-2026-12-15"));
      }
    }
  }
}

}  // namespace
}  // namespace wq
