/*
 * Runs the list on real files in temporary folders, with `FailingFileOps` refusing chosen deletes
 * or renames to play a file held by another program. A restart is played by a second
 * `LeftoverList` that loads the same root, so it knows only what the first one saved. The JSON
 * tests cover format and parser alone; the list tests check files on disk, entries in memory and
 * the saved text against each other.
 */
#include "core/library_files/leftovers.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/base/testing/failing_file_ops.h"
#include "core/store/paths.h"
#include "core/testing/scoped_env.h"

namespace wq {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FailingFileOps;
using testing::FileOp;
using testing::FileOpCall;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// `value()` throws for a file that can't be read, so a wrong setup fails the test instead of
// passing on a made-up time.
FileTime modified_of(const fs::path& path) {
  return file_facts(path).value().modified;
}

// Failing every delete of one file, as when another program holds it open.
void hold_open(FailingFileOps& ops, const fs::path& path) {
  // The path is captured by value because the rule is used long after this function has returned.
  ops.fail_when(
      [path](const FileOpCall& call) { return call.op == FileOp::remove_file && call.first == path; });
}

TEST(LeftoversJsonTest, WritesTheFixedFormatAndReadsItBack) {
  // One entry with a time and one without cover both forms of `modified`; the quotes in the second
  // path make the writer escape them.
  std::vector<Leftover> entries = {
      {"/lib/clips/7.mp4", 1234, FileTime(1765800000s + 123456700ns)},
      {"/lib/clips/8 \"x\".mov", 0, std::nullopt},
  };
  auto text = leftovers_json(entries);
  ASSERT_TRUE(text) << text.error().text();
  // Comparing the whole string also pins the key order and the lack of whitespace.
  EXPECT_EQ(*text,
            R"([{"path":"/lib/clips/7.mp4","size":1234,"modified":{"secs_since_epoch":1765800000,)"
            R"("nanos_since_epoch":123456700}},{"path":"/lib/clips/8 \"x\".mov","size":0,"modified":null}])");
  auto back = parse_leftovers_json(*text);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, entries);
}

TEST(LeftoversJsonTest, RefusesWhatItCannotWrite) {
  // The byte 0xFF can't occur in UTF-8, so the JSON writer refuses the path.
  auto bad_path = leftovers_json({{"/lib/clips/\xff.mp4", 1, std::nullopt}});
  ASSERT_FALSE(bad_path);
  EXPECT_EQ(bad_path.error().text(), "path contains invalid UTF-8 characters");
  // One second before 1970 is a negative count, which has no unsigned form.
  auto before_1970 = leftovers_json({{"/lib/clips/1.mp4", 1, FileTime(-1s)}});
  ASSERT_FALSE(before_1970);
  EXPECT_EQ(before_1970.error().text(), "SystemTime must be later than UNIX_EPOCH");
}

TEST(LeftoversJsonTest, MalformedTextIsRefusedWhole) {
  // The third case has a good entry before the bad one, showing that nothing is kept from a
  // half-good text. The last is one past the highest allowed nanosecond value, 999999999.
  const char* cases[] = {
      "",
      "{}",
      R"([{"path":"/a","size":1,"modified":null},3])",
      R"([{"path":"/a"}])",
      R"([{"path":"/a","size":-1,"modified":null}])",
      R"([{"path":"/a","size":1.5,"modified":null}])",
      R"([{"path":7,"size":1,"modified":null}])",
      R"([{"path":"/a","size":1,"modified":"yesterday"}])",
      R"([{"path":"/a","size":1,"modified":{"secs_since_epoch":1}}])",
      R"([{"path":"/a","size":1,"modified":{"secs_since_epoch":1,"nanos_since_epoch":1000000000}}])",
  };
  for (const char* text : cases) EXPECT_FALSE(parse_leftovers_json(text)) << text;
  // The counterpart to the refusals: an empty array is valid and means no entries.
  EXPECT_TRUE(parse_leftovers_json("[]"));
}

// The keep-or-drop rule over one list of every kind of entry.
TEST(LeftoverListTest, TidyDeletesOnlyUnchangedFilesAndKeepsTheUndeletable) {
  TempDir dir;
  fs::path clips = clips_dir(dir.path());
  for (const char* name : {"gone", "grown", "touched", "untimed", "deletable", "held"})
    write_file(clips / name, "12345");
  FailingFileOps ops;
  hold_open(ops, clips / "held");
  LeftoverList list(ops);
  list.load(dir.path());
  // `untimed` is left out because `remember` records a time; its entry is written into the JSON by
  // hand below.
  for (const char* name : {"gone", "grown", "touched", "deletable", "held"}) list.remember(clips / name);

  // Each change breaks one condition: `gone` has no file, `grown` goes from 5 to 6 bytes, and
  // `touched` keeps its size but is a second newer.
  fs::remove(clips / "gone");
  write_file(clips / "grown", "123456");
  fs::last_write_time(clips / "touched", fs::last_write_time(clips / "touched") + 1s);
  // An entry without a time (only ever read from an older file) is dropped untouched.
  auto with_untimed = list.entries();
  // The size 5 is right, so only the missing time can get this entry dropped.
  with_untimed.push_back({clips / "untimed", 5, std::nullopt});
  write_file(leftovers_path(dir.path()), leftovers_json(with_untimed).value());
  // A fresh list takes its entries from the file alone, and `load` by itself already retries the
  // deletions.
  LeftoverList restarted(ops);
  restarted.load(dir.path());

  // `deletable` went because it was deleted, the others because they no longer match; only the
  // refused delete keeps its entry.
  ASSERT_EQ(restarted.entries().size(), 1u);
  EXPECT_EQ(restarted.entries()[0].path, clips / "held");
  EXPECT_FALSE(fs::exists(clips / "deletable"));
  for (const char* name : {"grown", "touched", "untimed", "held"})
    EXPECT_TRUE(fs::exists(clips / name)) << name;
  // The retry must also have rewritten the file, or the dropped entries would return at the next
  // start.
  auto saved = parse_leftovers_json(read_file(leftovers_path(dir.path())));
  ASSERT_TRUE(saved);
  EXPECT_EQ(*saved, restarted.entries());
}

TEST(LeftoverListTest, AFileThatCannotBeDeletedSurvivesARestartAndGoesOnceFree) {
  TempDir dir;
  fs::path render = clips_dir(dir.path()) / "7-2.mp4";
  write_file(render, "video");
  fs::path json = leftovers_path(dir.path());

  FailingFileOps held;
  hold_open(held, render);
  LeftoverList first_run(held);
  first_run.load(dir.path());
  // The delete is refused and the file still exists, so it is remembered with the 5 bytes of
  // "video".
  first_run.delete_or_remember(render);
  first_run.tidy();  // at exit: still held
  ASSERT_TRUE(fs::exists(render));
  // Reads the file itself, since that is all the next run will have.
  auto saved = parse_leftovers_json(read_file(json));
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->size(), 1u);
  EXPECT_EQ((*saved)[0], (Leftover{render, 5, modified_of(render)}));

  // Built without arguments, so it deletes through the real file system and nothing is refused.
  LeftoverList second_run;  // the other program has let go
  second_run.load(dir.path());
  EXPECT_FALSE(fs::exists(render));
  EXPECT_TRUE(second_run.entries().empty());
  // With the last entry gone the JSON file is removed, not left as an empty array.
  EXPECT_FALSE(fs::exists(json));
}

TEST(LeftoverListTest, LoadIgnoresEntriesOutsideTheClipsFolder) {
  TempDir dir;
  fs::path root = dir / "root";
  fs::path outside = dir / "outside.mp4";
  fs::path media = media_dir(root) / "5.mp4";
  fs::path link = clips_dir(root) / "link.mp4";  // inside by name, outside once resolved
  // The one entry that may be deleted; without it the test would also pass if `load` deleted
  // nothing.
  fs::path ours = clips_dir(root) / "CLIPS.mp4";
  for (const fs::path& path : {outside, media, ours}) write_file(path, "x");
  fs::create_symlink(outside, link);
  // On a case-sensitive file system "Clips" is another folder than "clips".
  fs::path other_case = root / "Clips" / "1.mp4";
  write_file(other_case, "x");
  std::vector<Leftover> entries;
  // Sizes and times match the files, so only its place can keep a file from being deleted.
  for (const fs::path& path : {outside, media, link, other_case, ours})
    entries.push_back({path, 1, modified_of(path)});
  write_file(leftovers_path(root), leftovers_json(entries).value());

  LeftoverList list;
  list.load(root);
  for (const fs::path& path : {outside, media, fs::path(link), other_case})
    EXPECT_TRUE(fs::exists(path)) << path;
  EXPECT_FALSE(fs::exists(ours));
  // The entries outside were not taken over and the one inside was deleted, so nothing is left to
  // list or save.
  EXPECT_TRUE(list.entries().empty());
  EXPECT_FALSE(fs::exists(leftovers_path(root)));
}

TEST(LeftoverListTest, MalformedFileAddsNothingAndIsRemovedWhenNothingIsLeft) {
  TempDir dir;
  // Cut off in the middle of an entry, so the parser rejects the text.
  write_file(leftovers_path(dir.path()), "[{\"path\":");
  LeftoverList list;
  list.load(dir.path());
  EXPECT_TRUE(list.entries().empty());
  // Bad text doesn't stop `load` from setting where later saves go.
  EXPECT_EQ(list.file(), leftovers_path(dir.path()));
  EXPECT_FALSE(fs::exists(leftovers_path(dir.path())));
}

TEST(LeftoverListTest, RememberReplacesTheSamePathAndForgetSaves) {
  TempDir dir;
  fs::path clips = clips_dir(dir.path());
  write_file(clips / "7.mp4", "abc");
  write_file(clips / "8.mp4", "abcd");
  LeftoverList list;
  list.load(dir.path());
  list.remember(clips / "7.mp4");
  // The file grows from 3 to 6 bytes, so the size tells whether the old entry was replaced.
  write_file(clips / "7.mp4", "abcdef");
  list.remember(dir.path() / "clips//7.mp4");  // the same path written differently
  list.remember(clips / "8.mp4");
  list.remember(clips / "missing.mp4");  // nothing to read: nothing remembered
  auto entries = list.entries();
  // Two entries, not three: the double slash names the same path, and the missing file added none.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].size, 6u);
  EXPECT_EQ(entries[1].path, clips / "8.mp4");

  list.forget(clips / "8.mp4");
  // No `tidy` runs in between, so `forget` must have saved by itself.
  auto saved = parse_leftovers_json(read_file(leftovers_path(dir.path())));
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->size(), 1u);
  EXPECT_EQ((*saved)[0].size, 6u);
  EXPECT_TRUE(fs::exists(clips / "8.mp4"));  // forgetting never deletes
}

TEST(LeftoverListTest, TidyBeforeTheFileIsSetDeletesButWritesNothing) {
  TempDir dir;
  fs::path clips = clips_dir(dir.path());
  write_file(clips / "7.mp4", "abc");
  write_file(clips / "8.mp4", "abc");
  FailingFileOps ops;
  hold_open(ops, clips / "8.mp4");
  // `load` is left out on purpose: the list has no file to save to yet.
  LeftoverList list(ops);
  list.remember(clips / "7.mp4");
  list.remember(clips / "8.mp4");
  list.tidy();
  EXPECT_FALSE(fs::exists(clips / "7.mp4"));
  // The refused file stays remembered in memory even though nothing can be written.
  EXPECT_EQ(list.entries().size(), 1u);
  EXPECT_FALSE(list.file());
  EXPECT_FALSE(fs::exists(leftovers_path(dir.path())));
}

TEST(LeftoverListTest, SaveFailuresWriteOneLineAndKeepTheOldFile) {
  TempDir dir;
  fs::path clips = clips_dir(dir.path());
  fs::path json = leftovers_path(dir.path());
  write_file(clips / "7.mp4", "abc");
  FailingFileOps ops;
  LeftoverList list(ops);
  list.load(dir.path());
  list.remember(clips / "7.mp4");
  // Holds the entry of `7.mp4` alone and is what the file must still say after both failures.
  std::string before = read_file(json);

  // The name isn't valid UTF-8: the entry joins the list, but the JSON text can't be built.
  write_file(clips / "\xff.mp4", "abcd");
  ::testing::internal::CaptureStderr();
  list.remember(clips / "\xff.mp4");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "keeping the files left to delete in " + json.string() +
                                                          ": path contains invalid UTF-8 characters\n");
  // Takes the unwritable path out again, so that the next save gets as far as the rename.
  list.forget(clips / "\xff.mp4");

  write_file(clips / "9.mp4", "abcde");
  // The save now fails at its last step, when the new text would take the place of the old file.
  ops.fail_when([](const FileOpCall& call) { return call.op == FileOp::rename; });
  ::testing::internal::CaptureStderr();
  list.remember(clips / "9.mp4");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "keeping the files left to delete in " + json.string() + ": " + FailingFileOps::kInjected + "\n");
  EXPECT_EQ(read_file(json), before);
  // `7.mp4` and `9.mp4`: a failed save doesn't take back the entry that caused it.
  EXPECT_EQ(list.entries().size(), 2u);  // the list in memory is whole
}

TEST(LeftoverListTest, DeleteClipFolderTakesOnlyCopiesOfTheRender) {
  TempDir dir;
  fs::path root = dir.path();
  fs::path render = clips_dir(root) / "7-1.mp4";
  fs::path folder = clip_dir(root, 7);
  write_file(render, "render");
  fs::create_directories(folder);
  // A hard link shares the render's size and time, so it counts as a copy.
  fs::create_hard_link(render, folder / "linked.mp4");
  // The same 6 bytes in length but other letters: copies are matched by size and time, not by
  // content.
  write_file(folder / "copied.mp4", "RENDER");
  // Writing the file gave it a new time, so the render's time is set by hand to make it match.
  fs::last_write_time(folder / "copied.mp4", fs::last_write_time(render));
  write_file(folder / "held.mp4", "rendeR");
  fs::last_write_time(folder / "held.mp4", fs::last_write_time(render));
  // At 17 bytes against 6, this one fails on size.
  write_file(folder / "other.mp4", "render, but later");
  // Points at the render and would match if followed; it must be judged as a link and stay.
  fs::create_symlink(render, folder / "symlink.mp4");
  fs::create_directories(folder / "sub");

  FailingFileOps ops;
  hold_open(ops, folder / "held.mp4");
  LeftoverList list(ops);
  list.delete_clip_folder(root, 7, render);
  EXPECT_FALSE(fs::exists(folder / "linked.mp4"));
  EXPECT_FALSE(fs::exists(folder / "copied.mp4"));
  // `symlink_status` looks at the link itself, so the check doesn't pass just because its target
  // exists.
  for (const char* kept : {"held.mp4", "other.mp4", "symlink.mp4", "sub"})
    EXPECT_TRUE(fs::exists(fs::symlink_status(folder / kept))) << kept;
  EXPECT_TRUE(fs::exists(render));
  // Only the matching file whose delete was refused is remembered; those that didn't match were
  // not tried.
  ASSERT_EQ(list.entries().size(), 1u);
  EXPECT_EQ(list.entries()[0].path, folder / "held.mp4");
}

TEST(LeftoverListTest, DeleteClipFolderNeverFollowsALinkedFolder) {
  TempDir dir;
  fs::path root = dir / "root";
  fs::path render = clips_dir(root) / "7.mp4";
  write_file(render, "render");
  fs::path elsewhere = dir / "elsewhere";
  fs::create_directories(elsewhere);
  // Matches the render in size and time, so only the check of the folder itself protects it.
  fs::create_hard_link(render, elsewhere / "precious.mp4");
  // The clip's folder is a link here, so deleting through it would reach files outside the
  // library.
  fs::create_symlink(elsewhere, clip_dir(root, 7));
  LeftoverList list;
  list.delete_clip_folder(root, 7, render);
  EXPECT_TRUE(fs::exists(elsewhere / "precious.mp4"));
}

TEST(LeftoverListTest, ThreadsChangingTheListKeepListAndFileInStep) {
  TempDir dir;
  fs::path clips = clips_dir(dir.path());
  FailingFileOps ops;
  // The rule goes by extension, so the list's own JSON file can still be removed whenever the list
  // runs empty.
  ops.fail_when([](const FileOpCall& call) {
    return call.op == FileOp::remove_file && call.first.extension() == ".held";
  });
  LeftoverList list(ops);
  list.load(dir.path());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // `t` is copied because the loop goes on changing it while the thread runs.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        // Thread and index make each name unique, so no thread forgets another's file, though
        // `tidy` retries the entries of all of them.
        fs::path file = clips / (std::to_string(t) + "-" + std::to_string(i) + ".held");
        write_file(file, "x");
        list.delete_or_remember(file);
        if (i % 2) list.forget(file);
        list.tidy();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  auto entries = list.entries();
  // Each thread forgets its odd indexes, 10 of 20, so 4 threads leave 40 entries.
  EXPECT_EQ(entries.size(), 40u);
  auto saved = parse_leftovers_json(read_file(leftovers_path(dir.path())));
  ASSERT_TRUE(saved);
  // The order counts too, so the last save must have written the list exactly as it ended.
  EXPECT_EQ(*saved, entries);
}

}  // namespace
}  // namespace wq
