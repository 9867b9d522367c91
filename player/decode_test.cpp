#include "player/decode.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "core/testing/proc_scan.h"
#include "core/testing/scoped_env.h"
#include "core/transcription/ffmpeg_guards.h"
#include "player/media_probe.h"
#include "player/testing/coded_media.h"

namespace wq {
namespace {

using namespace std::chrono_literals;

VideoInfo picture(std::uint32_t width, std::uint32_t height, double fps = 30, bool full_range = false) {
  return VideoInfo{.fps = fps, .width = width, .height = height, .full_range = full_range};
}

TEST(DecoderOutputSize, FitsLargePicturesIntoFourThousandPixels) {
  struct Case {
    std::uint32_t width, height;
    FrameSize expected;
  };
  const std::vector<Case> cases{
      {3840, 2160, {3840, 2160}}, {4096, 4096, {4096, 4096}}, {5120, 2880, {4096, 2304}},
      {8000, 100, {4096, 52}},    {100, 8000, {52, 4096}},    {1919, 1079, {1919, 1079}},
      {9000, 1, {4096, 2}},  // a side that would round to 0 becomes 2
  };
  for (const Case& c : cases)
    EXPECT_EQ(decoder_output_size(c.width, c.height), c.expected) << c.width << "x" << c.height;
  EXPECT_EQ(frame_byte_size(1919, 1079), 1919u * 1079 + 2 * 960 * 540);
  EXPECT_EQ(frame_byte_size(4096, 4096), 25'165'824u);
}

TEST(VideoDecoderArguments, SeekFilterAndRateAreExact) {
  const std::string codecs = std::string(AUDIO_DECODERS) + "," + std::string(VIDEO_DECODERS);
  const std::vector<std::string> expected{
      "-format_whitelist",
      std::string(MEDIA_CONTAINERS),
      "-codec_whitelist",
      codecs,
      "-protocol_whitelist",
      "file",
      "-hide_banner",
      "-nostdin",
      "-loglevel",
      "error",
      "-noautorotate",
      "-ss",
      "7.000000",
      "-i",
      "/media/Clip.TS",
      "-map",
      "0:v:0",
      "-vf",
      "fps=30:start_time=5.000000,setpts=PTS-STARTPTS,scale=1920:1080:in_range=tv:out_range=tv",
      "-fps_mode",
      "cfr",
      "-r",
      "30",
      "-f",
      "rawvideo",
      "-pix_fmt",
      "yuv420p",
      "pipe:1"};
  EXPECT_EQ(video_decoder_arguments("/media/Clip.TS", picture(1920, 1080), 12.0), expected);

  // A transport stream read from its start has no seek and its times moved
  // by a microsecond (see `input_seek`).
  struct Case {
    const char* source;
    VideoInfo info;
    double start;
    const char* seek;
    const char* offset;
    std::string filter;
    const char* rate;
  };
  const std::string scale_1080 = "setpts=PTS-STARTPTS,scale=1920:1080:in_range=tv:out_range=tv";
  const std::vector<Case> cases{
      {"/media/Clip.TS", picture(1920, 1080), 3.0, "", "0.000001", "fps=30:start_time=3.000000," + scale_1080,
       "30"},
      {"/media/clip.ts", picture(1920, 1080), 0, "", "0.000001", "fps=30:start_time=0.000000," + scale_1080,
       "30"},
      {"/media/a.mp4", picture(1280, 720), -1, "0.000000", "",
       "fps=30:start_time=-1.000000,setpts=PTS-STARTPTS,scale=1280:720:in_range=tv:out_range=tv", "30"},
      {"/media/a.mkv", picture(5120, 2880, 30000.0 / 1001, true), 12.5, "12.500000", "",
       "fps=29.97002997002997:start_time=0.000000,setpts=PTS-STARTPTS,scale=4096:2304:in_range=pc:out_range=pc",
       "29.97002997002997"},
      {"/media/.ts", picture(640, 360), 12, "12.000000", "",
       "fps=30:start_time=0.000000,setpts=PTS-STARTPTS,scale=640:360:in_range=tv:out_range=tv", "30"},
      {"/media/a.mp4", picture(640, 360, 0), 1, "1.000000", "",
       "fps=30:start_time=0.000000,setpts=PTS-STARTPTS,scale=640:360:in_range=tv:out_range=tv", "30"},
      {"/media/a.mp4", picture(640, 360, 59.94), 1, "1.000000", "",
       "fps=59.94:start_time=0.000000,setpts=PTS-STARTPTS,scale=640:360:in_range=tv:out_range=tv", "59.94"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.source << " at " << c.start);
    const auto arguments = video_decoder_arguments(c.source, c.info, c.start);
    const auto after = [&](const std::string& flag) {
      const auto at = std::find(arguments.begin(), arguments.end(), flag);
      return at == arguments.end() || at + 1 == arguments.end() ? std::string() : *(at + 1);
    };
    EXPECT_EQ(after("-ss"), c.seek);
    EXPECT_EQ(after("-itsoffset"), c.offset);
    EXPECT_EQ(after("-vf"), c.filter);
    EXPECT_EQ(after("-r"), c.rate);
    EXPECT_EQ(after("-i"), c.source);
  }
  const auto loopback = video_decoder_arguments("http://127.0.0.1:8123/token/footage/k", picture(64, 36), 0);
  EXPECT_EQ(loopback[5], "http,tcp") << "footage still downloading comes from our media server";
}

TEST(VideoDecoder, StampsFramesFromTheStartTime) {
  testing::TempDir dir;
  const auto file = testing::make_coded_video(dir / "a.mp4", {.seconds = 14});
  auto decoder = start_video_decoder("ffmpeg", file, picture(160, 90), 12.0);
  ASSERT_TRUE(decoder) << decoder.error().text();
  std::vector<FrameRef> frames;
  std::optional<FrameRef> frame;
  while (frames.size() < 10 && decoder->receive_for(frame, 10s) == ReceiveStatus::value)
    frames.push_back(*frame);
  ASSERT_EQ(frames.size(), 10u);
  EXPECT_EQ(frames[0]->time, 12.0);
  EXPECT_NEAR(frames[9]->time, 12.3, 1e-9);
  EXPECT_EQ(frames[0]->width, 160u);
  EXPECT_EQ(frames[0]->size, frame_byte_size(160, 90));
  EXPECT_EQ(testing::coded_frame_number(*frames[0], 360), 360) << "the frame at 12 s";
  EXPECT_EQ(testing::coded_frame_number(*frames[9], 369), 369);
  EXPECT_GT(frames[9]->id, frames[0]->id);
}

TEST(VideoDecoder, ATransportStreamSeeksToTheFrameNearestTheStart) {
  testing::TempDir dir;
  const auto file = testing::copy_to_transport_stream(
      testing::make_coded_video(dir / "a.mp4", {.seconds = 8}), dir / "a.TS");
  for (const double start : {0.0, 3.0, 6.5}) {
    auto decoder = start_video_decoder("ffmpeg", file, picture(160, 90), start);
    ASSERT_TRUE(decoder);
    std::optional<FrameRef> frame;
    ASSERT_EQ(decoder->receive_for(frame, 10s), ReceiveStatus::value);
    const auto expected = static_cast<std::int64_t>(start * 30);
    EXPECT_EQ(testing::coded_frame_number(**frame, expected), expected) << start;
  }
}

// Recordings of live streams often start their picture a little after their
// sound. A frame is stamped with its own file time however the container
// and the seek point lie: before the picture begins, its first frame stands.
TEST(VideoDecoder, APictureThatStartsLateIsStampedWithItsOwnTimes) {
  testing::TempDir dir;
  constexpr double LATE = 0.52;
  for (const char* name : {"late.ts", "late.mp4", "late.mkv"}) {
    const auto file = testing::make_late_stream_media(dir / name, testing::LateStream::picture, LATE, 7);
    for (const double start : {0.0, 0.2, 1.0, 3.0, 6.0}) {
      SCOPED_TRACE(::testing::Message() << name << " from " << start);
      auto decoder = start_video_decoder("ffmpeg", file, picture(160, 90), start);
      ASSERT_TRUE(decoder) << decoder.error().text();
      std::vector<FrameRef> frames;
      std::optional<FrameRef> frame;
      while (frames.size() < 16 && decoder->receive_for(frame, 10s) == ReceiveStatus::value)
        frames.push_back(*frame);
      ASSERT_EQ(frames.size(), 16u);
      for (const std::size_t index : {std::size_t{0}, std::size_t{15}}) {
        const double time = frames[index]->time;
        EXPECT_NEAR(time, start + static_cast<double>(index) / 30, 1e-9);
        // The coded number of the frame on screen at that time; a muxer may
        // delay the picture by a frame more.
        const auto expected = std::max<std::int64_t>(0, std::llround(std::floor((time - LATE) * 30 + 1e-6)));
        const auto shown = testing::coded_frame_number(*frames[index], expected, 20);
        ASSERT_TRUE(shown) << "frame " << index;
        EXPECT_NEAR(static_cast<double>(*shown), static_cast<double>(expected), 1.0) << "frame " << index;
      }
    }
  }
}

TEST(VideoDecoder, PicturesKeepTheirRange) {
  testing::TempDir dir;
  for (const bool full_range : {false, true}) {
    SCOPED_TRACE(full_range);
    const auto file = testing::make_coded_video(dir / "a.mp4", {.seconds = 2, .full_range = full_range});
    auto probed = probe_playable("ffmpeg", file);
    ASSERT_TRUE(probed && probed->picture);
    EXPECT_EQ(probed->picture->full_range, full_range);
    auto decoder = start_video_decoder("ffmpeg", file, *probed->picture, 1.0);
    ASSERT_TRUE(decoder);
    std::optional<FrameRef> frame;
    ASSERT_EQ(decoder->receive_for(frame, 10s), ReceiveStatus::value);
    EXPECT_EQ((*frame)->full_range, full_range);
    EXPECT_EQ(testing::coded_frame_number(**frame, 30), 30) << "the samples' values are untouched";
  }
}

TEST(VideoDecoder, AShortLastFrameIsDroppedAndTheDecoderEnds) {
  testing::TempDir dir;
  // A stand-in for FFmpeg that writes one and a half frames of 4 × 2.
  testing::write_file(dir / "ffmpeg", "#!/bin/sh\nhead -c 18 /dev/zero\n", true);
  auto decoder = start_video_decoder(dir / "ffmpeg", dir / "a.mp4", picture(4, 2), 0);
  ASSERT_TRUE(decoder);
  std::optional<FrameRef> frame;
  EXPECT_EQ(decoder->receive_for(frame, 10s), ReceiveStatus::value);
  EXPECT_EQ((*frame)->size, 12u);
  EXPECT_EQ(decoder->receive_for(frame, 10s), ReceiveStatus::disconnected);
}

TEST(VideoDecoder, AProgramThatCantStartNamesIt) {
  testing::ScopedEnv home("HOME", "/nowhere");
  auto decoder = start_video_decoder("/nowhere/bin/ffmpeg", "/media/a.mp4", picture(64, 36), 0);
  ASSERT_FALSE(decoder);
  EXPECT_TRUE(decoder.error().text().starts_with("run ~/bin/ffmpeg: ")) << decoder.error().text();
}

TEST(VideoDecoder, DroppingItWhileItsChannelIsFullEndsFFmpegAndTheReader) {
  testing::TempDir dir;
  const auto file = testing::make_coded_video(dir / "a.mp4", {.seconds = 10});
  const int threads_before = testing::threads_named("decode");
  pid_t pid = 0;
  {
    auto decoder = start_video_decoder("ffmpeg", file, picture(160, 90), 0);
    ASSERT_TRUE(decoder);
    pid = decoder->pid();
    // Nobody reads: the reader fills the channel and then waits on it.
    ASSERT_TRUE(testing::eventually([&] { return testing::threads_named("decode") == threads_before + 1; }));
    EXPECT_TRUE(testing::process_alive(pid));
  }
  EXPECT_FALSE(testing::process_alive(pid));
  EXPECT_TRUE(
      testing::eventually([&] { return testing::threads_named("decode") == threads_before; }));
  EXPECT_TRUE(testing::live_children().empty());
}

}  // namespace
}  // namespace wq
