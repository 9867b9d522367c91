/*
 * Lays out small files in a temporary library root, runs the tidying functions on it and checks
 * what is left. Files that must stay sit beside those that must go, so that sweeping too much
 * fails a test just as sweeping too little does.
 */
#include "desktop/library/library_tidy.h"

#include <gtest/gtest.h>

#include "core/store/paths.h"
#include "core/testing/scoped_env.h"

namespace wq {
namespace {

namespace fs = std::filesystem;

class LibraryTidyTest : public ::testing::Test {
 protected:
  fs::path touch(const fs::path& path) {
    testing::write_file(path, "x");
    return path;
  }

  testing::TempDir temp_;
  const fs::path root_ = temp_.path();
};

TEST_F(LibraryTidyTest, PeaksKeepOnlyFilesOfExistingVods) {
  struct Case {
    const char* name;
    bool kept;
  } cases[] = {
      {"7.peaks", true},
      {"+7.peaks", true},
      {"-3.peaks", true},
      {"8.peaks", false},
      {"7.peaks.part", false},
      {"x.peaks", false},
      {".peaks", false},
      {"07.peaks", true},
      {"+-3.peaks", false},
      {"7.PEAKS", false},
      {"99999999999999999999.peaks", false},
  };
  for (const auto& c : cases) touch(root_ / "peaks" / c.name);
  fs::create_directories(root_ / "peaks" / "9.peaks");  // a folder stays whatever its name
  fs::create_symlink(root_ / "nowhere", root_ / "peaks" / "link.peaks");

  sweep_peaks(root_, {7, -3});

  for (const auto& c : cases) EXPECT_EQ(fs::exists(root_ / "peaks" / c.name), c.kept) << c.name;
  EXPECT_TRUE(fs::is_directory(root_ / "peaks" / "9.peaks"));
  EXPECT_TRUE(fs::is_symlink(root_ / "peaks" / "link.peaks"));
}

TEST_F(LibraryTidyTest, ScratchFoldersAndFootageScratchGo) {
  touch(root_ / "preview" / "a" / "b.jpg");
  touch(root_ / "embed" / "e.html");
  touch(work_dir(root_) / "footage-12.mp4");
  touch(work_dir(root_) / "12.info.json");
  remove_scratch(root_);
  EXPECT_FALSE(fs::exists(root_ / "preview"));
  EXPECT_FALSE(fs::exists(root_ / "embed"));
  EXPECT_FALSE(fs::exists(work_dir(root_) / "footage-12.mp4"));
  EXPECT_TRUE(fs::exists(work_dir(root_) / "12.info.json"));
  remove_scratch(root_ / "missing");  // nothing there: no error, nothing made
  EXPECT_FALSE(fs::exists(root_ / "missing"));
}

}  // namespace
}  // namespace wq
