/*
 * Checks the type lookup by extension: letter case doesn't matter, and a hidden file, an unknown
 * extension or a missing one gives none.
 */
#include "core/library_files/media_types.h"

#include <gtest/gtest.h>

namespace wq {
namespace {

TEST(MediaTypes, ByExtension) {
  EXPECT_EQ(mime_for_path("/x/a.MP4"), "video/mp4");
  EXPECT_EQ(mime_for_path("a.ts"), "video/mp2t");
  EXPECT_EQ(mime_for_path("/x/song.Opus"), "audio/ogg");
  EXPECT_EQ(mime_for_path("/x/.mp4"), std::nullopt);
  EXPECT_EQ(mime_for_path("/x/a.mpeg"), std::nullopt);
  EXPECT_EQ(mime_for_path("/x/noext"), std::nullopt);
}

}  // namespace
}  // namespace wq
