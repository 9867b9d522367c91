/*
 * Checks on real files in a temporary folder which names delete_orphan_media removes when 5 is the
 * only id still known.
 */
#include "core/transcription/orphan_media.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "core/db/paths.h"

namespace wq {
namespace {

namespace fs = std::filesystem;

class OrphanMediaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep test runs at the same time out of each other's folder.
    root_ = fs::temp_directory_path() / ("wq-OrphanMediaTest-" + std::to_string(::getpid()) + "-" +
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

// "[6]x" stays because the tag must end the name or stand before a dot, "[+6]" reads as 6, and in
// "A [5] B [6].mp4" the tag before the dot decides.
TEST_F(OrphanMediaTest, OrphanMediaIsThatOfGoneVods) {
  struct Case {
    const char* name;
    bool kept;
  } cases[] = {
      {"Talk [5].mp4", true}, {"Talk [6].mp4", false},  {"Talk [6]", false},      {"Talk [6]x.mp4", true},
      {"Talk.mp4", true},     {"Talk [+6].m4a", false}, {"Talk [abc].mp4", true}, {"A [5] B [6].mp4", false},
  };
  for (const auto& c : cases) touch(media_dir(root_) / c.name);
  delete_orphan_media(root_, {5});
  for (const auto& c : cases) EXPECT_EQ(fs::exists(media_dir(root_) / c.name), c.kept) << c.name;
}

}  // namespace
}  // namespace wq
