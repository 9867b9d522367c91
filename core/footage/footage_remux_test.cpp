/*
 * Checks the progress parser on single lines, then runs the real FFmpeg on a short generated
 * video. The fixture makes a new source for each test and holds the stop flag and the list of
 * reported shares that the remux calls work with. The remux tests look at the result, the files
 * left in the folder and the order of the shares.
 */
#include "core/footage/footage_remux.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/fetch/testing/ytdlp_fixture.h"
#include "core/media/testing/media_fixtures.h"
#include "core/testing/scoped_env.h"
#include "core/tools/tool_location.h"

namespace wq {
namespace {

namespace fs = std::filesystem;

TEST(RemuxProgress, ReadsOutTimeAgainstTheDuration) {
  struct Case {
    std::string_view line;
    std::optional<double> share;
  } cases[] = {
      {"out_time_us=5000000", 0.5},          {"out_time_us= 2500000 ", 0.25},
      {"out_time_us=25000000", 1.0},  // past the end
      {"out_time_us=-3000000", 0.0},  // before the start
      {"out_time_us=N/A", std::nullopt},     {"out_time_us=", std::nullopt},
      {"out_time_ms=5000000", std::nullopt}, {"progress=continue", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(remux_progress(c.line, 10.0), c.share) << c.line;
  // 0 / 0 is NaN, which no clamp would bring into range.
  EXPECT_EQ(remux_progress("out_time_us=0", 0.0), std::nullopt);
}

class RemuxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ffmpeg = *locate_ffmpeg(dir / "bin");
    // Two seconds of test picture and tone, encoded as H.264 and AAC: streams an MP4 can hold
    // without re-encoding.
    testing::make_media(footage, {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=2", "-f",
                                  "lavfi", "-i", "sine=frequency=440:duration=2", "-c:v", "libx264",
                                  "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
  }

  // Declared before the paths below, whose initializers use it.
  testing::TempDir dir;
  fs::path ffmpeg;
  fs::path footage = dir / "7-0-2000.mkv";
  // The fixture doesn't make the "media" folder; the remux has to.
  fs::path target = dir / "media" / "7.mp4";
  std::atomic<bool> stop{false};
  std::vector<double> shares;
  DownloadFraction record = [this](double share) { shares.push_back(share); };
};

TEST_F(RemuxTest, CopiesTheStreamsIntoAnMp4) {
  auto made = remux_to_mp4(ffmpeg, footage.string(), target, 2.0, stop, record);
  ASSERT_TRUE(made) << made.error().text();
  // The same codecs as in the source, picture first, following the order of the two "-map"
  // options.
  EXPECT_EQ(testing::probe_stream_codecs(target), (std::vector<std::string>{"h264", "aac"}));
  EXPECT_FALSE(fs::exists(remux_temporary_path(target)));
  EXPECT_EQ(remux_temporary_path(target), dir / "media" / ".7.mp4.part");
  ASSERT_FALSE(shares.empty());
  EXPECT_EQ(shares.back(), 1.0);
  // Holds for the closing 1.0 too, as the parser clamps earlier shares to at most 1.
  EXPECT_TRUE(std::ranges::is_sorted(shares));
}

TEST_F(RemuxTest, AFailedOrStoppedRemuxLeavesNoFile) {
  testing::write_file(dir / "notes.mkv", "not a video at all");
  auto failed = remux_to_mp4(ffmpeg, (dir / "notes.mkv").string(), target, 2.0, stop, record);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().text().starts_with("ffmpeg couldn't make the video: ")) << failed.error().text();
  // Text after the prefix shows that FFmpeg's own error output reached the message.
  EXPECT_GT(failed.error().text().size(), std::string("ffmpeg couldn't make the video: ").size());

  // Set before the call, so FFmpeg is still started. The stop is then met in the progress loop or,
  // if the output ended first, by the check after it; both give the canceled error.
  stop = true;
  auto stopped = remux_to_mp4(ffmpeg, footage.string(), target, 2.0, stop, record);
  ASSERT_FALSE(stopped);
  EXPECT_TRUE(stopped.error().is_canceled());
  for (const fs::path& gone : {target, remux_temporary_path(target)}) EXPECT_FALSE(fs::exists(gone)) << gone;
}

}  // namespace
}  // namespace wq
