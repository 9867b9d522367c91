#include "desktop/drop_target/virtual_file_reader.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "core/testing/scoped_env.h"

namespace wq {
namespace {

namespace fs = std::filesystem;

// A URI scheme that stands in for a mount of another device: "wqvirtual:///x"
// reads the file x of a test folder through GIO, as a phone's or a network
// share's file would be read.
class VirtualFileReaderTest : public ::testing::Test {
 protected:
  static fs::path& folder() {
    static fs::path path;
    return path;
  }
  static GFile* lookup(GVfs*, const char* uri, gpointer) {
    std::string_view rest(uri);
    rest.remove_prefix(std::string_view("wqvirtual:///").size());
    return g_file_new_for_path((folder() / std::string(rest)).c_str());
  }
  void SetUp() override {
    folder() = temp_.path();
    static bool registered = g_vfs_register_uri_scheme(g_vfs_get_default(), "wqvirtual", lookup, nullptr,
                                                       nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(registered);
  }
  testing::TempDir temp_;
};

TEST_F(VirtualFileReaderTest, ReadsInChunksUntilTheEnd) {
  std::string bytes(3 * (1 << 20) + 5, 'x');
  for (std::size_t i = 0; i < bytes.size(); i += 4099) bytes[i] = static_cast<char>(i % 251);
  std::ofstream(folder() / "clip.mp4", std::ios::binary) << bytes;
  std::ofstream(folder() / "empty.mp4", std::ios::binary);

  std::string got;
  std::size_t chunks = 0;
  std::optional<uint64_t> told;
  std::atomic<bool> cancel{false};
  auto read = read_virtual_file(
      "wqvirtual:///clip.mp4",
      [&](std::string_view chunk) -> Result<void> {
        EXPECT_LE(chunk.size(), 1u << 20);
        EXPECT_EQ(told, bytes.size()) << "the size comes before the bytes";
        ++chunks;
        got += chunk;
        return {};
      },
      cancel, [&](uint64_t size) { told = size; });
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, bytes.size());
  EXPECT_EQ(got, bytes);
  EXPECT_GE(chunks, 4u);

  // An empty file ends at its first read: no write, a count of 0.
  auto empty = read_virtual_file(
      "wqvirtual:///empty.mp4", [&](std::string_view) -> Result<void> { return fail("no write expected"); },
      cancel);
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, 0u);
}

TEST_F(VirtualFileReaderTest, FailuresSayWhich) {
  std::ofstream(folder() / "clip.mp4", std::ios::binary) << std::string(3 << 20, 'y');
  std::atomic<bool> cancel{false};

  auto missing = read_virtual_file(
      "wqvirtual:///gone.mp4", [](std::string_view) -> Result<void> { return {}; }, cancel);
  ASSERT_FALSE(missing);
  ASSERT_TRUE(std::holds_alternative<ReadNotGiven>(missing.error()));
  EXPECT_TRUE(read_error_text(missing.error()).starts_with("the app it came from didn't give it: "));

  auto unwritten = read_virtual_file(
      "wqvirtual:///clip.mp4", [](std::string_view) -> Result<void> { return fail(system_error(ENOSPC)); },
      cancel);
  ASSERT_FALSE(unwritten);
  ASSERT_TRUE(std::holds_alternative<ReadNotWritten>(unwritten.error()));
  EXPECT_EQ(std::get<ReadNotWritten>(unwritten.error()).error.system_errno(), ENOSPC);

  // A cancel during the read stops it at the next chunk.
  std::size_t writes = 0;
  auto canceled = read_virtual_file(
      "wqvirtual:///clip.mp4",
      [&](std::string_view) -> Result<void> {
        ++writes;
        cancel = true;
        return {};
      },
      cancel);
  ASSERT_FALSE(canceled);
  EXPECT_EQ(read_error_text(canceled.error()), "canceled");
  EXPECT_EQ(writes, 1u);
}

// A source that gives a few bytes and then nothing more, as a phone that
// went quiet: the read blocks in the source, and a cancel still ends it.
TEST_F(VirtualFileReaderTest, AStalledSourceIsCanceled) {
  const fs::path fifo = folder() / "stalled.mp4";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::mutex mutex;
  std::condition_variable changed;
  bool read_over = false;
  // The sending side: three bytes, then silence until the read is over (or,
  // should the cancel never work, a while later, so the test still ends).
  std::thread source([&] {
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "abc", 3), 3);
    std::unique_lock lock(mutex);
    changed.wait_for(lock, std::chrono::seconds(30), [&] { return read_over; });
    ::close(fd);
  });
  std::atomic<bool> cancel{false};
  std::string got;
  auto read = read_virtual_file(
      "wqvirtual:///stalled.mp4",
      [&](std::string_view chunk) -> Result<void> {
        got += chunk;
        cancel = true;  // the user cancels while the source says nothing
        return {};
      },
      cancel, [](uint64_t) { ADD_FAILURE() << "a pipe has no size to tell"; });
  {
    std::lock_guard lock(mutex);
    read_over = true;
    changed.notify_all();
  }
  source.join();
  EXPECT_EQ(got, "abc");
  ASSERT_FALSE(read) << "read to the end, " << *read << " bytes";
  EXPECT_TRUE(std::holds_alternative<ReadCanceled>(read.error()));
}

}  // namespace
}  // namespace wq
