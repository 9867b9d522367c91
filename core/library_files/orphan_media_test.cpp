/*
 * Creates files with many shapes of name, runs the sweep with VOD 5 as the only one left and
 * checks file by file what survived.
 */
#include "core/library_files/orphan_media.h"

#include <gtest/gtest.h>

#include "core/store/paths.h"
#include "core/testing/scoped_env.h"

namespace wq {
namespace {

namespace fs = std::filesystem;

class OrphanMediaTest : public ::testing::Test {
 protected:
  testing::TempDir temp_;
  // Reads temp_, so it must be declared after it: members are initialised in the order of their
  // declaration.
  const fs::path root_ = temp_.path();
};

TEST_F(OrphanMediaTest, OrphanMediaIsThatOfGoneVods) {
  struct Case {
    const char* name;
    bool kept;
  } cases[] = {
      {"Talk [5].mp4", true}, {"Talk [6].mp4", false}, {"Talk [6]", false},        {"Talk [6]x.mp4", true},
      {"Talk.mp4", true},     {"Talk [+6].m4a", true}, {"Talk [abc].mp4", true},   {"A [5] B [6].mp4", false},
      {"5.mp4", true},        {"6.mp4", false},        {"6.f137.mp4.part", false}, {"notes.txt", true},
  };
  for (const auto& c : cases) testing::touch(media_dir(root_) / c.name);
  delete_orphan_media(root_, {5});
  for (const auto& c : cases) EXPECT_EQ(fs::exists(media_dir(root_) / c.name), c.kept) << c.name;
}

}  // namespace
}  // namespace wq
