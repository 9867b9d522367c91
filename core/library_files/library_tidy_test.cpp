/*
 * Runs the tidying functions on a temporary library root and checks what is left. Each test plants
 * files to be deleted beside files that must stay, so sweeping too much fails as surely as
 * sweeping too little.
 */
#include "core/library_files/library_tidy.h"

#include <gtest/gtest.h>

#include "core/store/paths.h"
#include "core/testing/scoped_env.h"

namespace wq {
namespace {

namespace fs = std::filesystem;

class LibraryTidyTest : public ::testing::Test {
 protected:
  testing::TempDir temp_;
  // Declared after `temp_` because members are initialized in declaration order and this one reads
  // it.
  const fs::path root_ = temp_.path();
};

// Ids are compared as numbers, not as text: "07" and "+7" both read as 7 and are kept. The suffix
// match is exact in case and must end the name, which rules out "7.PEAKS" and "7.peaks.part".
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
  for (const auto& c : cases) testing::touch(peaks_dir(root_) / c.name);
  fs::create_directories(peaks_dir(root_) / "9.peaks");  // a folder stays whatever its name
  fs::create_symlink(root_ / "nowhere", peaks_dir(root_) / "link.peaks");

  sweep_peaks(root_, {7, -3});

  for (const auto& c : cases) EXPECT_EQ(fs::exists(peaks_dir(root_) / c.name), c.kept) << c.name;
  EXPECT_TRUE(fs::is_directory(peaks_dir(root_) / "9.peaks"));
  // Tested with is_symlink because exists follows the link, and its target is missing.
  EXPECT_TRUE(fs::is_symlink(peaks_dir(root_) / "link.peaks"));
}

// The info file in the work folder must outlive the call, which shows that the folder is filtered
// by name prefix and not removed whole.
TEST_F(LibraryTidyTest, ScratchFoldersAndFootageScratchGo) {
  testing::touch(preview_dir(root_) / "a" / "b.jpg");
  testing::touch(embed_dir(root_) / "e.html");
  testing::touch(work_dir(root_) / "footage-12.mp4");
  testing::touch(work_dir(root_) / "chat-12.live_chat.json.part");
  testing::touch(work_dir(root_) / "12.info.json");
  remove_scratch(root_);
  EXPECT_FALSE(fs::exists(preview_dir(root_)));
  EXPECT_FALSE(fs::exists(embed_dir(root_)));
  EXPECT_FALSE(fs::exists(work_dir(root_) / "footage-12.mp4"));
  EXPECT_FALSE(fs::exists(work_dir(root_) / "chat-12.live_chat.json.part"));
  EXPECT_TRUE(fs::exists(work_dir(root_) / "12.info.json"));
  remove_scratch(root_ / "missing");  // nothing there: no error, nothing made
  EXPECT_FALSE(fs::exists(root_ / "missing"));
}

}  // namespace
}  // namespace wq
