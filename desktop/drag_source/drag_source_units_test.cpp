/*
 * Checks the drag source's plain functions without a real drag: outcomes from hand-set facts,
 * header parsing, holds on a job board, and waits on fake items. In the wait tests the pump passed
 * in plays the main loop, changing an item's state or ending the drag between two reads. The
 * receiver's name is the exception that needs a real child process.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <thread>

#include "core/testing/scoped_env.h"
#include "desktop/app_core/core_state.h"
#include "desktop/drag_source/drag_files.h"
#include "desktop/drag_source/drag_outcome.h"
#include "desktop/drag_source/drag_request.h"

namespace wq {
namespace {

// Each row sets only the facts it needs and leaves the rest at their defaults. Rows with several
// facts pin the order in which they are weighed: Escape hides a failure, a drop on the own window
// hides a delivery, and files given hide one that failed.
TEST(DragOutcomeTest, HowADragEnded) {
  struct Case {
    const char* what;
    DragFacts facts;
    DragEnding ending;
    bool delivered;
    std::optional<std::string> failed;
    bool finished_only;
    std::optional<std::string> receiver;
  };
  const Case cases[] = {
      {"Escape", {.called_off = true, .failure = "x"}, DragEnding::called_off, false, {}, false, {}},
      {"back on the window",
       {.own_drop = true, .taken = true, .paths_given = true},
       DragEnding::back,
       false,
       {},
       false,
       {}},
      {"nowhere",
       {.failure = "Its file is gone."},
       DragEnding::nowhere,
       false,
       "Its file is gone.",
       false,
       {}},
      {"delivered",
       {.taken = true, .paths_given = true, .receiver = "Files"},
       DragEnding::elsewhere,
       true,
       {},
       false,
       {}},
      {"the other files delivered",
       {.taken = true, .paths_given = true, .failure = "unknown error"},
       DragEnding::elsewhere,
       true,
       {},
       false,
       {}},
      {"the only file failed",
       {.taken = true, .failure = "unknown error"},
       DragEnding::elsewhere,
       false,
       "unknown error",
       false,
       {}},
      {"a stopped clip taken",
       {.taken = true, .failure = "Canceled"},
       DragEnding::elsewhere,
       false,
       {},
       false,
       {}},
      {"a stopped clip nowhere", {.failure = "Canceled"}, DragEnding::nowhere, false, {}, false, {}},
      {"finished files only",
       {.taken = true, .paths_refused = true, .receiver = "Editor"},
       DragEnding::elsewhere,
       false,
       {},
       true,
       "Editor"},
      {"taken without asking", {.taken = true}, DragEnding::elsewhere, false, {}, false, {}},
  };
  for (const Case& c : cases) {
    DragEnded ended = drag_ended(c.facts, 7);
    EXPECT_EQ(ended.ending, c.ending) << c.what;
    EXPECT_EQ(ended.delivered, c.delivered) << c.what;
    EXPECT_EQ(ended.failed, c.failed) << c.what;
    EXPECT_EQ(ended.finished_only, c.finished_only) << c.what;
    EXPECT_EQ(ended.receiver, c.receiver) << c.what;
  }
  // Compares the dumped text, so the order of the keys counts as well as their values.
  EXPECT_EQ(
      drag_ended_json(drag_ended({.taken = true, .paths_refused = true, .receiver = "Editor"}, std::nullopt))
          .dump(),
      R"({"drag":null,"delivered":false,"failed":null,"finished_only":true,"receiver":"Editor","resolve":null})");
}

TEST(DragOutcomeTest, ReceiverNameFromTheProgram) {
  // A program named like another platform's editor: its stem, capitalized.
  testing::TempDir temp;
  std::filesystem::path program = temp.path() / "editor.exe";
  // A real executable is copied because the name is read from the link to the running file, not
  // from the arguments given to it.
  std::filesystem::copy_file("/bin/sleep", program);
  pid_t pid = fork();
  if (pid == 0) {
    execl(program.c_str(), "editor.exe", "30", nullptr);
    // Reached only if `execl` fails. `_exit` keeps the forked child from going on with the tests
    // or running the parent's exit handlers.
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  // The name is the new program's once exec has happened.
  std::optional<std::string> name;
  // Up to 500 rounds of 10 ms, so about 5 s before the check below fails.
  for (int i = 0; i < 500 && name != "Editor"; ++i) {
    name = receiver_name(pid);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Ends the 30 s sleep early and reaps the child, so no zombie is left behind.
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  EXPECT_EQ(name, "Editor");
  EXPECT_FALSE(receiver_name(0));
  EXPECT_FALSE(receiver_name(-1));
  // 1 << 30 is above the highest pid Linux gives out, so /proc has no entry for it.
  EXPECT_FALSE(receiver_name(1 << 30));
}

TEST(DragRequestTest, HeadersAreReadStrictly) {
  using Ids = std::vector<int64_t>;
  EXPECT_EQ(clip_ids_from_header(" 12 , +13"), (Ids{12, 13}));
  // Duplicates stay in the list, and the lowest 64-bit value is accepted although its magnitude is
  // one above INT64_MAX.
  EXPECT_EQ(clip_ids_from_header("5,5,-9223372036854775808"), (Ids{5, 5, INT64_MIN}));
  // Covers empty parts, a letter, a control character, a value one past INT64_MAX, a doubled sign,
  // and digits followed by something else.
  for (std::string_view bad :
       {"12,,13", "12,", "", "a", "1\x01", "9223372036854775808", "-+1", "1 2", "1.5"}) {
    EXPECT_FALSE(clip_ids_from_header(bad)) << bad;
  }
  EXPECT_FALSE(clip_ids_from_header(std::nullopt));

  EXPECT_EQ(drag_id_from_header("+42"), 42u);
  EXPECT_EQ(drag_id_from_header("18446744073709551615"), UINT64_MAX);
  // The last value is one past UINT64_MAX, which `from_chars` reports as out of range.
  for (std::string_view bad : {"abc", "-1", "", "18446744073709551616"})
    EXPECT_FALSE(drag_id_from_header(bad)) << bad;

  std::string png = "\x89PNG";
  EXPECT_TRUE(usable_drag_picture(png));
  // 4 signature bytes and 2097147 more make 2097151, the largest size accepted; one byte more
  // reaches 2 MiB and is refused.
  EXPECT_TRUE(usable_drag_picture(png + std::string((2 << 20) - 5, 'x')));
  EXPECT_FALSE(usable_drag_picture(png + std::string((2 << 20) - 4, 'x')));
  EXPECT_FALSE(usable_drag_picture("\x89PN"));
  EXPECT_FALSE(usable_drag_picture("GIF89a"));
}

// Both drags hold 4. The second releases it twice and is then destroyed, yet gives up only its own
// count, so the first still holds it. The 4 repeated in the first drag's list must not leave a
// count behind when that drag ends.
TEST(DragRequestTest, AClipHeldByTwoDragsStaysHeldUntilBothEnd) {
  JobBoard jobs;
  {
    DragHold first(jobs, {4, 4, 5});
    {
      DragHold second(jobs, {4});
      second.release();
      second.release();
      EXPECT_TRUE(jobs.is_held(4));
    }
    EXPECT_TRUE(jobs.is_held(4));
    EXPECT_TRUE(jobs.is_held(5));
  }
  EXPECT_FALSE(jobs.is_held(4));
  EXPECT_FALSE(jobs.is_held(5));
}

// A dragged file whose state a test sets.
class ItemWithSetState : public DragItem {
 public:
  explicit ItemWithSetState(DragFileState state) : state_(std::move(state)) {}
  std::string name() const override { return "a.mp4"; }
  DragFileState state() const override { return state_; }
  std::string type_identifier() const override { return "public.mpeg-4"; }
  void release() override {}
  void start_making() override { ++starts; }
  // Public so that a pump can change it in the middle of a wait.
  DragFileState state_;
  // Shows that a file is asked to start once, however many rounds follow.
  int starts = 0;
};

TEST(DragFilesTest, WaitsForFilesBeingMadeWithinTheBound) {
  std::vector<std::unique_ptr<DragItem>> items;
  items.push_back(std::make_unique<ItemWithSetState>(DragFileMade{"/v/a b.mp4"}));
  items.push_back(std::make_unique<ItemWithSetState>(DragFileNotMadeYet{}));
  // Borrowed from the vector, which still owns the item, to reach the fake's own members.
  auto* late = static_cast<ItemWithSetState*>(items[1].get());

  int pumps = 0;
  // The third pump makes the file, so the fourth round of reads finds both made and returns
  // without pumping again.
  HandedFiles handed = wait_for_files(items, std::chrono::seconds(20), [&](std::chrono::milliseconds most) {
    EXPECT_LE(most.count(), 100);
    if (++pumps == 3) late->state_ = DragFileMade{"/v/b.mp4"};
  });
  EXPECT_EQ(late->starts, 1);
  EXPECT_EQ(pumps, 3);
  EXPECT_TRUE(handed.all_made);
  EXPECT_EQ(handed.paths, (std::vector<std::string>{"/v/a b.mp4", "/v/b.mp4"}));
  // The space is escaped, and the last line ends in CR LF like the first.
  EXPECT_EQ(uri_list_of(handed.paths), "file:///v/a%20b.mp4\r\nfile:///v/b.mp4\r\n");

  // Never made: the wait ends at the bound with what is made.
  late->state_ = DragFileNotMadeYet{};
  // Sleeps for as long as it is allowed, so slices of at most 100 ms use up the 250.
  handed = wait_for_files(items, std::chrono::milliseconds(250),
                          [](std::chrono::milliseconds most) { std::this_thread::sleep_for(most); });
  EXPECT_FALSE(handed.all_made);
  EXPECT_EQ(handed.paths.size(), 1u);

  late->state_ = DragFileFailed{"Its file is gone."};
  // A failed file counts as settled: the first round returns, and the pump must not run at all.
  handed = wait_for_files(items, std::chrono::seconds(20), [](std::chrono::milliseconds) { FAIL(); });
  EXPECT_EQ(handed.failure, "Its file is gone.");
}

// A state reader that counts its reads, for the end of a wait.
class CountedItem : public ItemWithSetState {
 public:
  using ItemWithSetState::ItemWithSetState;
  // The reader is const in the base class, hence the mutable counter.
  DragFileState state() const override {
    ++reads;
    return ItemWithSetState::state();
  }
  mutable int reads = 0;
};

TEST(DragFilesTest, AWaitEndsWithTheDragAndReadsNothingAfter) {
  std::vector<std::unique_ptr<DragItem>> items;
  items.push_back(std::make_unique<CountedItem>(DragFileNotMadeYet{}));
  auto* item = static_cast<CountedItem*>(items[0].get());
  bool ended = false;
  int pumps = 0;
  // No real count is -1, so the comparison below can't pass by chance if the second pump never
  // runs.
  int reads_at_end = -1;
  HandedFiles handed = wait_for_files(
      items, std::chrono::seconds(20),
      [&](std::chrono::milliseconds) {
        // The drag ends inside the second pump. The count noted here must still stand when the
        // wait returns, because `ended` is asked before any item is read again.
        if (++pumps == 2) {
          ended = true;
          reads_at_end = item->reads;
        }
      },
      [&] { return ended; });
  EXPECT_EQ(pumps, 2);
  EXPECT_EQ(item->reads, reads_at_end);
  EXPECT_FALSE(handed.all_made);
  EXPECT_TRUE(handed.paths.empty());
}

}  // namespace
}  // namespace wq
