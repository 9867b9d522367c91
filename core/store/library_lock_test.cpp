#include "core/store/library_lock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

namespace wq {
namespace {

namespace fs = std::filesystem;

// Held once at a time, by whoever took it (another open of the file, in this
// process or another, finds it held), and free again once dropped.
TEST(LibraryLockTest, IsHeldByOneAtATimeAndFreeOnceDropped) {
  const fs::path folder = fs::temp_directory_path() / ("wq-library-lock-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  {
    auto first = LibraryLock::try_take(folder);
    ASSERT_TRUE(first) << first.error().text();
    ASSERT_TRUE(first->has_value());
    auto second = LibraryLock::try_take(folder);
    ASSERT_TRUE(second) << second.error().text();
    EXPECT_FALSE(second->has_value());
  }
  auto again = LibraryLock::try_take(folder);
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_TRUE(again->has_value());

  auto nowhere = LibraryLock::try_take(folder / "missing");
  ASSERT_FALSE(nowhere);
  EXPECT_TRUE(nowhere.error().text().starts_with("open ")) << nowhere.error().text();
  fs::remove_all(folder);
}

}  // namespace
}  // namespace wq
