/*
 * Checks on a real temporary folder that a second write leaves nothing of the first, and that a
 * refused rename leaves both the old levels and a clean folder.
 */
#include "core/media/peaks.h"

#include <gtest/gtest.h>

#include "core/testing/scoped_env.h"

namespace wq {
namespace {

namespace fs = std::filesystem;

// Overrides the rename alone; the other operations stay those of FileOps, so the write gets as far
// as its last step.
class FailingRename : public FileOps {
 public:
  Result<void> rename(const fs::path&, const fs::path&) override { return fail("Permission denied"); }
};

TEST(Peaks, WritesReplaceTheWholeFileAndNeverLeaveATemporary) {
  testing::TempDir dir;
  const fs::path folder = dir / "peaks";
  EXPECT_FALSE(read_peaks(folder, 42));
  ASSERT_TRUE(write_peaks(folder, 42, {1, 2, 3}));
  // Shorter than the first write, so a leftover byte would show as a third level.
  ASSERT_TRUE(write_peaks(folder, 42, {9, 8}));
  EXPECT_EQ(read_peaks(folder, 42).value(), (std::vector<uint8_t>{9, 8}));
  EXPECT_EQ(peaks_path(folder, 42), folder / "42.peaks");

  FailingRename failing;
  auto refused = write_peaks(folder, 42, {7, 7, 7}, failing);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "Permission denied");
  EXPECT_EQ(read_peaks(folder, 42).value(), (std::vector<uint8_t>{9, 8}));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"42.peaks"});
}

}  // namespace
}  // namespace wq
