/*
 * Checks the file operations against real files in a temporary folder, then the failure-injecting
 * substitute, then whole-file writing on top of both. The substitute has to be right first,
 * because the test of whole-file writing relies on its call numbers to break one step at a time.
 * Most checks look at the returned result and also at what is left on disk, since a failed
 * operation must leave the old files as they were.
 */
#include "core/base/file_ops.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include "core/base/testing/failing_file_ops.h"
#include "core/testing/scoped_env.h"

namespace wq {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

TEST(FileOpsTest, NoReplaceRenameNeverReplacesAFileOrFolder) {
  TempDir dir;
  FileOps& ops = real_file_ops();
  write_file(dir / "a", "A");
  write_file(dir / "b", "B");
  fs::create_directories(dir / "d1");
  fs::create_directories(dir / "d2");  // empty: a plain rename would replace it

  auto onto_file = ops.rename_no_replace(dir / "a", dir / "b");
  ASSERT_FALSE(onto_file);
  EXPECT_EQ(onto_file.error().text(), "something of that name is already there");
  EXPECT_EQ(read_file(dir / "a"), "A");
  EXPECT_EQ(read_file(dir / "b"), "B");
  // Both are empty folders, the case where only the no-replace rule stands in the way.
  EXPECT_FALSE(ops.rename_no_replace(dir / "d1", dir / "d2"));
  EXPECT_TRUE(fs::exists(dir / "d1"));

  ASSERT_TRUE(ops.rename_no_replace(dir / "a", dir / "c"));
  EXPECT_EQ(read_file(dir / "c"), "A");
  EXPECT_FALSE(fs::exists(dir / "a"));
  ASSERT_TRUE(ops.rename_no_replace(dir / "d1", dir / "d3"));
  EXPECT_TRUE(fs::is_directory(dir / "d3"));

  auto missing = ops.rename_no_replace(dir / "gone", dir / "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "it isn't there");
}

TEST(FileOpsTest, RenameReplacesLinkAndRemoveWork) {
  TempDir dir;
  FileOps& ops = real_file_ops();
  write_file(dir / "a", "A");
  write_file(dir / "b", "B");
  ASSERT_TRUE(ops.rename(dir / "a", dir / "b"));
  EXPECT_EQ(read_file(dir / "b"), "A");

  ASSERT_TRUE(ops.hard_link(dir / "b", dir / "l"));
  EXPECT_TRUE(fs::equivalent(dir / "b", dir / "l"));
  EXPECT_FALSE(ops.hard_link(dir / "b", dir / "l"));  // exists

  ASSERT_TRUE(ops.remove_file(dir / "l"));
  EXPECT_FALSE(fs::exists(dir / "l"));
  fs::create_directories(dir / "folder");
  EXPECT_FALSE(ops.remove_file(dir / "folder"));
  EXPECT_TRUE(ops.create_directories(dir / "x" / "y"));
  EXPECT_TRUE(ops.create_directories(dir / "x" / "y"));
  // "b" is a file, so no folder can be made beneath it.
  EXPECT_FALSE(ops.create_directories(dir / "b" / "under-a-file"));
}

TEST(FailingFileOpsTest, FailsTheChosenCallsAndPassesTheRest) {
  TempDir dir;
  write_file(dir / "a", "A");
  testing::FailingFileOps ops;
  // Calls count from 0: the hard link is call 0 and passes, the first removal is call 1 and fails,
  // and the second removal is call 2 and passes.
  ops.fail_call(1);
  EXPECT_TRUE(ops.hard_link(dir / "a", dir / "b"));
  EXPECT_FALSE(ops.remove_file(dir / "b"));  // call 1 fails and leaves the file
  EXPECT_TRUE(fs::exists(dir / "b"));
  EXPECT_TRUE(ops.remove_file(dir / "b"));
  ASSERT_EQ(ops.failed_calls().size(), 1u);
  EXPECT_EQ(ops.failed_calls()[0].op, testing::FileOp::remove_file);

  ops.reset();
  // Every call from number 1 on fails, so only the first rename goes through. Failed calls are
  // counted too, which gives 3.
  ops.fail_from(1);
  EXPECT_TRUE(ops.rename(dir / "a", dir / "c"));
  EXPECT_FALSE(ops.rename(dir / "c", dir / "a"));
  EXPECT_FALSE(ops.create_directories(dir / "z"));
  EXPECT_EQ(ops.call_count(), 3u);

  ops.reset();
  // Chosen by the call's first path, here the source "c", instead of by its number.
  ops.fail_when([](const testing::FileOpCall& call) { return call.first.filename() == "c"; });
  EXPECT_FALSE(ops.rename_no_replace(dir / "c", dir / "a"));
  EXPECT_TRUE(fs::exists(dir / "c"));
}

TEST(WriteFileWholeTest, AFailureAtAnyStepLeavesTheOldFileWhole) {
  TempDir dir;
  const fs::path file = dir / "small.json";
  write_file(file, "old");
  testing::FailingFileOps ops;
  // A run without failures counts the steps, so the loop below breaks each of them once.
  ASSERT_TRUE(write_file_whole(ops, file, "new"));
  const std::size_t steps = ops.call_count();
  ASSERT_EQ(steps, 2u);  // the write under the temporary name, the rename
  EXPECT_EQ(ops.calls()[0].first, dir / "small.json.part");
  // Step 0 fails the write and step 1 the rename. The old content is put back each round, and the
  // reset starts the call numbers at 0 again.
  for (std::size_t step = 0; step < steps; ++step) {
    write_file(file, "old");
    ops.reset();
    ops.fail_call(step);
    auto written = write_file_whole(ops, file, "newer");
    ASSERT_FALSE(written) << step;
    EXPECT_EQ(written.error().text(), testing::FailingFileOps::kInjected);
    EXPECT_EQ(read_file(file), "old") << step;
  }
}

TEST(WriteFileWholeTest, OwnerOnlyTightensAnOlderFileAndTheTemporaryNameIsTheCallers) {
  TempDir dir;
  const fs::path file = dir / "secret.json";
  // The old file is readable by all; its mode becomes 0600 because the rename puts the new
  // temporary file, created with that mode, in its place.
  write_file(file, "old");
  ::chmod(file.c_str(), 0644);
  ASSERT_TRUE(write_file_whole(real_file_ops(), file, "hidden", {.temporary = {}, .owner_only = true}));
  struct stat facts {};
  ASSERT_EQ(::stat(file.c_str(), &facts), 0);
  EXPECT_EQ(facts.st_mode & 0777, 0600u);
  EXPECT_EQ(read_file(file), "hidden");

  // A folder in the way of the rename: the system's error, the file untouched.
  fs::create_directories(dir / "taken" / "held");
  // The write to "taken.tmp" succeeds and only the rename fails, so the temporary file stays
  // behind with its bytes.
  auto refused = write_file_whole(real_file_ops(), dir / "taken", "x", {.temporary = dir / "taken.tmp"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "it's a folder");
  EXPECT_EQ(refused.error().system_errno(), EISDIR);
  EXPECT_EQ(read_file(dir / "taken.tmp"), "x");
  EXPECT_TRUE(fs::is_directory(dir / "taken" / "held"));
}

}  // namespace
}  // namespace wq
