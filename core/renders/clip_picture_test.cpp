// A clip's picture is its render's first frame, 160 pixels wide.

#include "core/renders/clip_picture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "core/clips/testing/clip_media.h"
#include "core/testing/scoped_env.h"

namespace wq {
namespace {

namespace fs = std::filesystem;

// Sizes are checked once for a wide and once for a tall video. 360 * 160 / 640 is exactly 90,
// while 480 * 160 / 270 is about 284.4 and has to land on the even 284.
TEST(ClipPicture, TheFirstFrame160PixelsWide) {
  testing::TempDir folder;
  const std::pair<std::pair<int, int>, std::pair<int, int>> sizes[] = {{{640, 360}, {160, 90}},
                                                                       {{270, 480}, {160, 284}}};
  for (const auto& [size, expected] : sizes) {
    const fs::path render = folder / ("render-" + std::to_string(size.first) + ".mp4");
    testing::make_test_video(render, 1, size.first, size.second, false);
    // The pictures' folder is made on the way.
    const fs::path picture = folder / "clip-thumbs" / (std::to_string(size.first) + ".png");
    ASSERT_TRUE(make_clip_picture("ffmpeg", render, picture));
    const auto probed = testing::probe_file(picture);
    const auto video = testing::stream_of(probed, "video");
    EXPECT_EQ(video.value("codec_name", ""), "png");
    EXPECT_EQ(video.value("width", 0), expected.first);
    EXPECT_EQ(video.value("height", 0), expected.second);
  }
  // The default writer's name goes between the stem and the extension, and the folder stays the
  // same.
  EXPECT_EQ(picture_temporary(folder / "12.png"), folder / "12.again.png");
}

// Two failures with different texts: FFmpeg runs and exits with an error, or it never finishes.
TEST(ClipPicture, AFileFfmpegCantReadOrAnFfmpegThatHangs) {
  testing::TempDir folder;
  testing::write_file(folder / "broken.mp4", "no frames here");
  auto failed = make_clip_picture("ffmpeg", folder / "broken.mp4", folder / "1.png");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "ffmpeg couldn't read the clip's first frame");

  // A script stands in for FFmpeg and sleeps for 60 seconds, far beyond the 300 ms limit given
  // below.
  testing::write_file(folder / "hangs", "#!/bin/sh\nsleep 60\n", true);
  const auto started = std::chrono::steady_clock::now();
  auto hung = make_clip_picture(folder / "hangs", folder / "broken.mp4", folder / "2.png", std::chrono::milliseconds(300));
  ASSERT_FALSE(hung);
  EXPECT_TRUE(hung.error().text().starts_with("run ffmpeg: ")) << hung.error().text();
  // The bound lies well under the script's 60 seconds, so passing proves the limit ended the wait,
  // with room for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
}

}  // namespace
}  // namespace wq
