#include "desktop/drop_target/drag_temp_dirs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "desktop/startup/library_tidy.h"

namespace wq {
namespace {

namespace fs = std::filesystem;

class DragTempDirsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("wq-DragTempDirsTest-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
    return path;
  }

  fs::path root_;
};

TEST_F(DragTempDirsTest, ReceivedFoldersKeepWhatVodsReferTo) {
  fs::path folder = root_ / "received";
  fs::path kept = touch(folder / "talk.mp4");
  fs::path unused = touch(folder / "old.mp4");
  fs::path hidden = touch(folder / ".keep");
  fs::path partial = touch(folder / "copy.mp4.part");
  touch(folder / ".dragndrop-1" / "x.mp4");

  // Without the VODs (they could not be read) only partial and scratch entries go.
  clear_drag_temp_dirs(folder, std::nullopt);
  EXPECT_FALSE(fs::exists(partial));
  EXPECT_FALSE(fs::exists(folder / ".dragndrop-1"));
  EXPECT_TRUE(fs::exists(unused));

  clear_drag_temp_dirs(folder, canonical_existing({kept, root_ / "gone.mp4"}));
  EXPECT_TRUE(fs::exists(kept));
  EXPECT_TRUE(fs::exists(hidden));
  EXPECT_FALSE(fs::exists(unused));

  // A library with no VODs: every plain file not beginning with "." goes.
  clear_drag_temp_dirs(folder, std::set<fs::path>{});
  EXPECT_FALSE(fs::exists(kept));
  EXPECT_TRUE(fs::exists(hidden));
}

}  // namespace
}  // namespace wq
