/*
 * Checks the receive of a file against a real temporary folder and a job board: the names chosen,
 * the bytes written, and what is left on disk and on the job list after success, cancel, failure
 * or a plain drop. Most tests begin a receive, write a few bytes and finish it, then look at both
 * places. A FileOps whose moves fail stands in for a full disk.
 */
#include "desktop/drop_target/received_file.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/testing/scoped_env.h"

namespace wq {
namespace {

namespace fs = std::filesystem;

std::string contents_of_received(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Counts under the list's lock, as the receives themselves change it.
std::size_t receives_listed(JobBoard& jobs) {
  return jobs.receives.with([](std::vector<ReceiveJob>& list) { return list.size(); });
}

TEST(ReceivedFileTest, ReceivedNames) {
  struct Case {
    std::string_view offered;
    std::optional<std::string> name;
  };
  // The cases cover lower-casing of the extension, stems that leave nothing usable, and names
  // refused for their type or missing extension. "CON" is a reserved device name on Windows, so it
  // gives way to "Clip".
  const Case cases[] = {
      {"Movie.MKV", "Movie.mkv"},  {"talk.final.mp4", "talk.final.mp4"},
      {".mp4", "Clip.mp4"},        {"CON.mp4", "Clip.mp4"},
      {"...mp4", "Clip.mp4"},      {"song.Opus", "song.opus"},
      {"notes.txt", std::nullopt}, {"README", std::nullopt},
      {"clip.", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(received_name(c.offered), c.name) << c.offered;
  // Whatever the offered name holds, the received one is a single name.
  for (std::string_view offered : {"../../x.mp4", "a/../../b.webm", "..\\..\\c.mov"}) {
    std::optional<std::string> name = received_name(offered);
    ASSERT_TRUE(name) << offered;
    // A path's filename equals the whole only when no folder part is left in it.
    EXPECT_EQ(fs::path(*name).filename().string(), *name) << offered;
    EXPECT_NE(*name, "..");
  }
}

class ReceivingTest : public ::testing::Test {
 protected:
  testing::TempDir temp_;
  // Built from temp_, so it must stay declared after it. begin creates these folders when they are
  // missing.
  const fs::path incoming_ = temp_.path() / "media" / "received" / "incoming";
  JobBoard jobs_;
};

TEST_F(ReceivingTest, AWholeFileArrivesUnderAFreeNameAndLeavesTheJobList) {
  auto first = ReceivedFile::begin(jobs_, incoming_, "clip.mp4", 6);
  // The first receive has only "clip.mp4.part" on disk, and that alone must push the second to
  // "(2)".
  auto second = ReceivedFile::begin(jobs_, incoming_, "clip.mp4", std::nullopt);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->target(), incoming_ / "clip.mp4");
  EXPECT_EQ(second->target(), incoming_ / "clip (2).mp4");
  EXPECT_TRUE(fs::exists(incoming_ / "clip.mp4.part"));
  EXPECT_EQ(receives_listed(jobs_), 2u);

  ASSERT_TRUE(first->write("abc"));
  ASSERT_TRUE(first->write("def"));
  auto progress =
      jobs_.receives.with([](std::vector<ReceiveJob>& list) { return list.front().received->load(); });
  // All 6 bytes count although they are still in the buffer: nothing is flushed before finish.
  EXPECT_EQ(progress, 6u);
  // A file of the chosen name appeared meanwhile: the next free name.
  testing::touch(incoming_ / "clip.mp4");
  auto whole = first->finish({});
  ASSERT_TRUE(whole) << whole.error().text();
  // "clip.mp4" was just created and "clip (2).mp4" is held by the second receive's part file, so
  // the next free number is 3.
  EXPECT_EQ(*whole, incoming_ / "clip (3).mp4");
  EXPECT_EQ(contents_of_received(*whole), "abcdef");
  EXPECT_FALSE(fs::exists(incoming_ / "clip.mp4.part"));
  // The second receive is still alive and stays listed.
  EXPECT_EQ(receives_listed(jobs_), 1u);
}

TEST_F(ReceivingTest, CancelFailureAndAbandonDeleteThePartFile) {
  {
    auto canceled = ReceivedFile::begin(jobs_, incoming_, "a.mp4", std::nullopt);
    ASSERT_TRUE(canceled);
    // The cancel is set through the list's entry, as the job list would do it, and must reach the
    // receive's own copy. The list holds only this receive, so front is the right one.
    jobs_.receives.with([](std::vector<ReceiveJob>& list) { list.front().cancel->store(true); });
    auto written = canceled->write("x");
    ASSERT_FALSE(written);
    EXPECT_TRUE(written.error().is_canceled());
    // The read is reported as a success here, yet the cancel has to win.
    auto finished = canceled->finish({});
    ASSERT_FALSE(finished);
    EXPECT_TRUE(finished.error().is_canceled());
  }
  {
    auto failed = ReceivedFile::begin(jobs_, incoming_, "b.mp4", std::nullopt);
    ASSERT_TRUE(failed);
    ASSERT_TRUE(failed->write("x"));
    // The caller's own failure is enough to delete the part file, though the write before it went
    // well.
    EXPECT_FALSE(failed->finish(fail("the app let go")));
  }
  {
    // No finish at all: the destructor at the end of this block has to clean up.
    auto dropped = ReceivedFile::begin(jobs_, incoming_, "c.mp4", std::nullopt);
    ASSERT_TRUE(dropped);
  }
  EXPECT_TRUE(fs::is_empty(incoming_));
  EXPECT_EQ(receives_listed(jobs_), 0u);
}

// Every move the finish tries fails as on a full disk.
class DiskFullOnMove : public FileOps {
 public:
  // Both ways of giving the file its name fail; the other operations stay those of the base class,
  // so the part file can still be removed.
  Result<void> hard_link(const fs::path&, const fs::path&) override { return fail(system_error(ENOSPC)); }
  Result<void> rename_no_replace(const fs::path&, const fs::path&) override {
    return fail(system_error(ENOSPC));
  }
};

TEST_F(ReceivingTest, ADiskFullOnMoveGivesItsSentence) {
  DiskFullOnMove full;
  auto receive = ReceivedFile::begin(jobs_, incoming_, "a.mp4", std::nullopt, full);
  ASSERT_TRUE(receive);
  ASSERT_TRUE(receive->write("x"));
  auto finished = receive->finish({});
  ASSERT_FALSE(finished);
  // The errno has to survive the way through move_file and finish for this sentence to be chosen.
  EXPECT_EQ(why_not_received(finished.error()), "There's no room to save it.");
  EXPECT_EQ(why_not_received(system_error(EDQUOT)), "There's no room to save it.");
  EXPECT_EQ(why_not_received(system_error(EACCES)), "It couldn't be saved.");
  EXPECT_TRUE(fs::is_empty(incoming_));
}

TEST_F(ReceivingTest, AnExistingPartFileIsNeverOpenedAgain) {
  testing::touch(incoming_ / "a.mp4.part");
  auto receive = ReceivedFile::begin(jobs_, incoming_, "a.mp4", std::nullopt);
  ASSERT_TRUE(receive);
  EXPECT_EQ(receive->target(), incoming_ / "a (2).mp4");
  // Without an extension the name is used whole, and "a.mp4.part" doesn't block it because only
  // "a" and "a.part" are looked at.
  EXPECT_EQ(unique_received_path(incoming_, "a"), incoming_ / "a");
  testing::touch(incoming_ / ".mp4");
  // ".mp4" counts as a stem with no extension, so the number goes at the very end.
  EXPECT_EQ(unique_received_path(incoming_, ".mp4"), incoming_ / ".mp4 (2)");
  EXPECT_FALSE(ReceivedFile::begin(jobs_, incoming_, "notes.txt", std::nullopt));
}

}  // namespace
}  // namespace wq
