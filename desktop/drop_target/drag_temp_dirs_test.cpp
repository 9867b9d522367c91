#include "desktop/drop_target/drag_temp_dirs.h"

#include <gtest/gtest.h>

#include "core/library_files/library_tidy.h"
#include "core/testing/scoped_env.h"

namespace wq {
namespace {

namespace fs = std::filesystem;

class DragTempDirsTest : public ::testing::Test {
 protected:
  testing::TempDir temp_;
  const fs::path root_ = temp_.path();
};

TEST_F(DragTempDirsTest, ReceivedFoldersKeepWhatVodsReferTo) {
  fs::path folder = root_ / "received";
  fs::path kept = testing::touch(folder / "talk.mp4");
  fs::path unused = testing::touch(folder / "old.mp4");
  fs::path hidden = testing::touch(folder / ".keep");
  fs::path partial = testing::touch(folder / "copy.mp4.part");
  testing::touch(folder / ".dragndrop-1" / "x.mp4");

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
