/*
 * Tests the header reader and the two queue functions against real files in a temporary folder and
 * a real work queue. Headers are built byte by byte in the order storyboard_source reads them,
 * with parameters for the fields that a case spoils. The last test runs a second thread as the
 * builder, so that stopping and waiting are both exercised.
 */
#include "core/vods/storyboard_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "core/store/paths.h"
#include "core/testing/scoped_env.h"

namespace wq {
namespace {

namespace fs = std::filesystem;

// Appends the raw bytes of the value. The type is named at each call because it sets the field's
// width in the file: a plain 1 must take four bytes here, eight there.
template <typename T>
void put(std::string& out, T value) {
  unsigned char bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof value);  // the machine is little-endian
  out.append(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// A storyboard header made from `source`, with one empty record after it.
std::string storyboard_bytes(const std::string& source, std::string magic = "WQSB", std::uint32_t slots = 10,
                             double interval = 1.5) {
  std::string out = magic;
  put<std::uint32_t>(out, 1);
  put<std::uint32_t>(out, static_cast<std::uint32_t>(source.size()));
  out += source;
  put<std::uint64_t>(out, 1000);
  put<std::uint64_t>(out, 123456789);
  put<std::uint32_t>(out, 160);
  put<std::uint32_t>(out, 90);
  put<double>(out, interval);
  put<std::uint32_t>(out, slots);
  // Ten slots of 1.5 s make these 15 s; storyboard_source reads the number but checks nothing
  // against it.
  put<double>(out, 15.0);
  put<std::uint32_t>(out, 0);
  put<double>(out, 0.0);
  put<std::uint32_t>(out, 0);
  return out;
}

// An expected answer starting with "! " stands for an error text. The 30-byte cut falls inside the
// modified time: magic, version and key length take 12 bytes, the key 6 and the size 8, so that
// field starts at byte 26. The empty file fails before the version is compared, hence the shorter
// message.
TEST(StoryboardFiles, TheHeaderNamesItsSource) {
  testing::TempDir dir;
  struct Case {
    std::string bytes;
    std::string answer;
  } cases[] = {
      {storyboard_bytes("/videos/a b.mp4"), "/videos/a b.mp4"},
      {storyboard_bytes("/v.mp4", "WQSC"), "! not a storyboard of this version"},
      {storyboard_bytes("/v.mp4", "WQSB", 0), "! not a storyboard"},
      {storyboard_bytes("/v.mp4", "WQSB", 3601), "! not a storyboard"},
      {storyboard_bytes("/v.mp4", "WQSB", 10, 0.0), "! not a storyboard"},
      {storyboard_bytes("/v.mp4").substr(0, 30), "! not a storyboard"},
      {"", "! not a storyboard"},
  };
  for (const Case& c : cases) {
    testing::write_file(dir / "x.sb", c.bytes);
    auto source = storyboard_source(dir / "x.sb");
    EXPECT_EQ(source ? *source : "! " + source.error().text(), c.answer);
  }
}

TEST(StoryboardFiles, DroppingKeepsOnlyBoardsWhoseSourceIsThere) {
  testing::TempDir dir;
  const fs::path root = dir / "root";
  const fs::path boards = storyboard_path(root, 5, "").parent_path();
  fs::create_directories(boards);
  testing::write_file(dir / "kept.mp4", "x");
  testing::write_file(boards / "5-a.sb", storyboard_bytes((dir / "kept.mp4").string()));
  // gone.mp4 is not created anywhere in this test, so this board has lost its source.
  testing::write_file(boards / "5-b.sb", storyboard_bytes((dir / "gone.mp4").string()));
  testing::write_file(boards / "5-c.sb", "garbage");
  // Its source is gone as well, but it belongs to VOD 6 and must survive the drop for VOD 5.
  testing::write_file(boards / "6-a.sb", storyboard_bytes((dir / "gone.mp4").string()));
  WorkQueue<int64_t> queue;
  queue.queue_job(5);
  queue.queue_job(6);
  queue.queue_job(5);

  drop_vod_storyboards(queue, root, 5);
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(boards)) left.push_back(entry.path().filename().string());
  std::ranges::sort(left);
  EXPECT_EQ(left, (std::vector<std::string>{"5-a.sb", "6-a.sb"}));
  // Queued once again at the back, to build what is left.
  EXPECT_EQ(queue.snapshot().second, (std::vector<int64_t>{6, 5}));
}

TEST(StoryboardFiles, UnqueueingStopsTheBuildAndWaitsForIt) {
  WorkQueue<int64_t> queue;
  queue.queue_job(5);
  queue.queue_job(7);
  queue.queue_job(5);
  auto [running, stop] = queue.take_next_job();
  // Plays the builder: it finishes its job after seeing the stop flag, so unqueue_vod would wait
  // out its limit if it didn't set that flag.
  std::thread build([&queue, stop = stop] {
    while (!stop->load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    queue.finish_job();
  });
  unqueue_vod(queue, running);
  build.join();
  EXPECT_EQ(queue.snapshot().first, std::nullopt);
  EXPECT_EQ(queue.snapshot().second, (std::vector<int64_t>{7}));
}

}  // namespace
}  // namespace wq
