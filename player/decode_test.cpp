#include "player/decode.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <span>

#include "core/media/ffmpeg_guards.h"
#include "core/media/testing/media_fixtures.h"
#include "core/testing/proc_scan.h"
#include "core/testing/scoped_env.h"
#include "player/colour.h"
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
      "-threads",
      "8",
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

  // A file read from its start (a transport stream within 5 s of it, any
  // other within its first second) has no seek and its times moved by a
  // microsecond (see `input_seek`).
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
      {"/media/a.mp4", picture(1280, 720), -1, "", "0.000001",
       "fps=30:start_time=-1.000000,setpts=PTS-STARTPTS,scale=1280:720:in_range=tv:out_range=tv", "30"},
      {"/media/a.avi", picture(1280, 720), 0.5, "", "0.000001",
       "fps=30:start_time=0.500000,setpts=PTS-STARTPTS,scale=1280:720:in_range=tv:out_range=tv", "30"},
      {"/media/a.mkv", picture(5120, 2880, 30000.0 / 1001, true), 12.5, "12.500000", "",
       "fps=29.97002997002997:start_time=0.000000,setpts=PTS-STARTPTS,scale=4096:2304:in_range=pc:out_range="
       "pc",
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

// A seek before the picture's first key frame can land on it, so the
// sound's seeks look that frame up: at the picture's late start, also in a
// transport stream whose sound starts first, and at 0 in a plain file.
TEST(ProbePlayable, FindsThePicturesFirstKeyFrame) {
  testing::TempDir dir;
  const auto late = testing::make_late_stream_media(dir / "late.mkv", testing::LateStream::picture, 2);
  const auto late_ts = testing::make_late_stream_media(dir / "late.ts", testing::LateStream::picture, 2);
  const auto whole = testing::make_late_stream_media(dir / "whole.mp4", testing::LateStream::sound, 0);
  struct Case {
    std::filesystem::path file;
    double key;
  };
  for (const Case& c : {Case{late, 2}, Case{late_ts, 2}, Case{whole, 0}}) {
    SCOPED_TRACE(c.file.filename().string());
    const auto key = probe_first_key_time("ffmpeg", c.file);
    ASSERT_TRUE(key) << key.error().message();
    ASSERT_TRUE(*key);
    EXPECT_NEAR(**key, c.key, 0.05);
  }
  // A recording cut between key frames lists packets that aren't keys first.
  EXPECT_EQ(parse_first_key_time("#tb 0: 1/90000\n0, 0, 3000, 3000, 100, 0x1, F=0x0\n"
                                 "0, 3000, 180000, 3000, 900, 0x2, S=1,        1\n"),
            2.0);
  EXPECT_EQ(parse_first_key_time("#tb 0: 1/1000\n0, 0, 33, 33, 100, 0x1, F=0x0\n"), std::nullopt)
      << "no key packet listed";
  EXPECT_EQ(parse_first_key_time("0, 0, 33, 33, 100, 0x1\n"), std::nullopt) << "no time base";
  // A key packet may carry other flags too (discard: before an edit list's start).
  EXPECT_EQ(parse_first_key_time("#tb 0: 1/1000\n0, -1200, -1200, 40, 900, 0x1, F=0x5\n"
                                 "0, -1160, -1160, 40, 100, 0x2, F=0x4\n0, 4800, 4800, 40, 900, 0x3\n"),
            -1.2);
}

// An MP4 cut past a key frame without coding again starts with that key
// frame, flagged to be dropped before the file's start: the picture's first
// key frame is there, not at the next one five seconds in.
TEST(ProbePlayable, AKeyFrameBeforeTheFilesStartCounts) {
  testing::TempDir dir;
  const auto source = testing::make_media(
      dir / "long_gop.mp4", {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:d=8", "-f", "lavfi", "-i",
                             "sine=d=8", "-c:v", "libx264", "-g", "150", "-c:a", "aac", "-shortest"});
  const auto cut = testing::make_media(dir / "cut.mp4", {"-ss", "1.2", "-i", source.string(), "-c", "copy"});
  const auto key = probe_first_key_time("ffmpeg", cut);
  ASSERT_TRUE(key) << key.error().message();
  ASSERT_TRUE(*key);
  EXPECT_LT(**key, 0.05);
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
  for (const char* name : {"late.ts", "late.m2ts", "late.mts", "late.mp4", "late.mkv"}) {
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

// The bytes of a whole file.
std::vector<std::uint8_t> file_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The mean of |a − b| over the bytes of two pictures of one size.
double mean_difference(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  if (a.size() != b.size() || a.empty()) return 255;
  double sum = 0;
  for (std::size_t index = 0; index < a.size(); ++index) sum += std::abs(int{a[index]} - int{b[index]});
  return sum / static_cast<double>(a.size());
}

// The first frame the player's decoder makes of a file, with the facts the probe gave.
FrameRef first_frame(const std::filesystem::path& file, const VideoInfo& info) {
  auto decoder = start_video_decoder("ffmpeg", file, info, 0);
  if (!decoder) return nullptr;
  std::optional<FrameRef> frame;
  if (decoder->receive_for(frame, 10s) != ReceiveStatus::value) return nullptr;
  return *frame;
}

// A phone's recording turned by its display matrix, and an anamorphic
// picture, come out the way FFmpeg itself shows them: turned, and at the
// width their sample aspect ratio gives.
TEST(VideoDecoder, PicturesStandTheWayAndHaveTheShapeTheirFileSays) {
  testing::TempDir dir;
  const auto bars = testing::make_media(dir / "bars.mp4", {"-f", "lavfi", "-i", "smptehdbars=s=320x180:d=0.2",
                                                           "-c:v", "libx264", "-pix_fmt", "yuv420p"});
  struct Case {
    const char* name;
    std::vector<std::string> make;  // FFmpeg's arguments after the input
    std::uint32_t width, height;    // as shown
  };
  const std::vector<Case> cases{
      {"turned.mp4", {"-c", "copy", "-metadata:s:v:0", "rotate=90"}, 180, 320},
      {"turned-back.mp4", {"-c", "copy", "-metadata:s:v:0", "rotate=270"}, 180, 320},
      {"upside-down.mp4", {"-c", "copy", "-metadata:s:v:0", "rotate=180"}, 320, 180},
      {"anamorphic.mp4",
       {"-vf", "scale=720:576,setsar=16/15", "-c:v", "libx264", "-pix_fmt", "yuv420p"},
       768,
       576},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> arguments{"-i", bars.string()};
    arguments.insert(arguments.end(), c.make.begin(), c.make.end());
    const auto file = testing::make_media(dir / c.name, arguments);
    const auto probed = probe_playable("ffmpeg", file);
    ASSERT_TRUE(probed && probed->picture);
    EXPECT_EQ(probed->picture->width, c.width);
    EXPECT_EQ(probed->picture->height, c.height);
    const FrameRef frame = first_frame(file, *probed->picture);
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->width, c.width);
    ASSERT_EQ(frame->height, c.height);
    // FFmpeg's own picture of the file: turned by its display matrix, and
    // scaled to the width its sample aspect ratio gives.
    const auto reference = testing::make_media(
        dir / (std::string(c.name) + ".yuv"),
        {"-i", file.string(), "-vf", "scale=" + std::to_string(c.width) + ":" + std::to_string(c.height),
         "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "yuv420p"});
    const std::size_t luma = std::size_t{c.width} * c.height;
    const std::vector<std::uint8_t> expected = file_bytes(reference);
    ASSERT_GE(expected.size(), luma);
    EXPECT_LT(mean_difference(frame->bytes().first(luma), std::span(expected).first(luma)), 2.0);
  }
}

// HD pictures that don't name their colours are BT.709, as every player
// and the page's own video element take them; SD ones stay BT.601. The
// colours of untagged 1080p bars, decoded and converted as the screen does,
// match FFmpeg's own BT.709 conversion.
TEST(VideoDecoder, UntaggedHighDefinitionColoursAreBt709) {
  testing::TempDir dir;
  struct Case {
    const char* size;
    std::uint8_t matrix;
    const char* ffmpeg_matrix;
  };
  for (const Case& c : {Case{"1920x1080", MATRIX_BT709, "bt709"}, Case{"1280x720", MATRIX_BT709, "bt709"},
                        Case{"720x480", MATRIX_BT601, "bt601"}}) {
    SCOPED_TRACE(c.size);
    const auto file = testing::make_media(
        dir / (std::string(c.size) + ".mp4"),
        {"-f", "lavfi", "-i",
         std::string("smptehdbars=s=") + c.size +
             ":d=0.2,setparams=colorspace=unknown:color_primaries=unknown:color_trc=unknown",
         "-c:v", "libx264", "-pix_fmt", "yuv420p"});
    const auto probed = probe_playable("ffmpeg", file);
    ASSERT_TRUE(probed && probed->picture);
    EXPECT_EQ(probed->picture->matrix, c.matrix);
    const FrameRef frame = first_frame(file, *probed->picture);
    ASSERT_TRUE(frame);
    std::vector<std::uint8_t> rgb;
    yuv420p_to_rgb(*frame, RgbLayout::rgb, rgb);
    const auto reference = testing::make_media(
        dir / (std::string(c.size) + ".rgb"),
        {"-i", file.string(), "-vf", std::string("scale=in_color_matrix=") + c.ffmpeg_matrix + ":in_range=tv",
         "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24"});
    EXPECT_LT(mean_difference(rgb, file_bytes(reference)), 2.0);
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
  EXPECT_TRUE(testing::eventually([&] { return testing::threads_named("decode") == threads_before; }));
  EXPECT_TRUE(testing::live_children().empty());
}

TEST(StandbyDecoder, ServesLocalFilesThatFFmpegSeeksInto) {
  struct Case {
    const char* source;
    double start;
    bool served;
  };
  const std::vector<Case> cases{
      {"/media/a.mp4", 5, true},     {"/media/it's a clip.MKV", 1, true},
      {"/media/a.mp4", 0.5, false},  // read from its beginning
      {"/media/a.ts", 10, false},    // read from 5 s earlier
      {"/media/a.M2TS", 10, false},  {"http://127.0.0.1:4000/footage/a.mp4", 5, false},
      {"/media/a\nb.mp4", 5, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(standby_serves(c.source, c.start), c.served) << c.source << " " << c.start;
}

// A stand-by aimed at a file gives what a decoder started there gives: the
// same frames with the same times, whatever the container, where its times
// begin, or the file's name.
TEST(StandbyDecoder, AimedAtAPlaceItGivesTheFramesOfADecoderStartedThere) {
  testing::TempDir dir;
  const auto coded = testing::make_coded_video(dir / "a.mp4", {.seconds = 6});
  struct Case {
    std::filesystem::path file;
    std::vector<double> starts;
  };
  const std::vector<Case> cases{
      {coded, {1.0, 2.5, 119.0 / 30, 5.9}},
      {testing::make_coded_video(dir / "a.mkv", {.seconds = 6, .gop = 60}), {1.3, 4.0}},
      // The container's times begin at 1.4 s: file time 0 lies there.
      {testing::make_media(dir / "late-start.mkv",
                           {"-i", coded.string(), "-c", "copy", "-output_ts_offset", "1.4"}),
       {1.0, 3.0}},
      {testing::make_media(dir / "it's \"a\" clip.mp4", {"-i", coded.string(), "-c", "copy"}), {2.0}},
  };
  for (const Case& c : cases) {
    const auto probed = probe_playable("ffmpeg", c.file);
    ASSERT_TRUE(probed && probed->picture) << c.file;
    for (const double start : c.starts) {
      SCOPED_TRACE(::testing::Message() << c.file.filename() << " from " << start);
      auto standby = start_standby_decoder("ffmpeg", *probed->picture);
      ASSERT_TRUE(standby) << standby.error().text();
      auto aimed = std::move(*standby).aim(c.file, start, probed->container_start);
      ASSERT_TRUE(aimed) << aimed.error().text();
      auto fresh = start_video_decoder("ffmpeg", c.file, *probed->picture, start);
      ASSERT_TRUE(fresh);
      for (int index = 0; index < 3; ++index) {
        std::optional<FrameRef> from_standby;
        std::optional<FrameRef> from_fresh;
        ASSERT_EQ(aimed->receive_for(from_standby, 10s), ReceiveStatus::value) << "frame " << index;
        ASSERT_EQ(fresh->receive_for(from_fresh, 10s), ReceiveStatus::value) << "frame " << index;
        EXPECT_NEAR((*from_standby)->time, start + index / 30.0, 1e-9);
        EXPECT_EQ((*from_standby)->time, (*from_fresh)->time);
        const auto number = std::llround(std::floor(start * 30 + 1e-6)) + index;
        EXPECT_EQ(testing::coded_frame_number(**from_standby, number), number) << "frame " << index;
        EXPECT_TRUE(std::ranges::equal((*from_standby)->bytes(), (*from_fresh)->bytes()))
            << "frame " << index;
      }
    }
  }
}

TEST(StandbyDecoder, DroppedUnaimedItEndsFFmpegAndTheReader) {
  testing::TempDir dir;
  // A stand-in for FFmpeg that writes frames without waiting for its list.
  testing::write_file(dir / "eager-ffmpeg", "#!/bin/sh\nexec cat /dev/zero\n", true);
  // The readers of decoders dropped before end on their own.
  ASSERT_TRUE(testing::eventually([] { return testing::threads_named("decode") == 0; }));
  const int threads_before = 0;
  for (const auto& ffmpeg : {std::filesystem::path("ffmpeg"), dir / "eager-ffmpeg"}) {
    SCOPED_TRACE(ffmpeg);
    pid_t pid = 0;
    {
      auto standby = start_standby_decoder(ffmpeg, picture(160, 90));
      ASSERT_TRUE(standby);
      ASSERT_TRUE(
          testing::eventually([&] { return testing::threads_named("decode") == threads_before + 1; }));
      pid = standby->pid();
      EXPECT_TRUE(testing::process_alive(pid));
    }
    EXPECT_FALSE(testing::process_alive(pid));
    EXPECT_TRUE(testing::eventually([&] { return testing::threads_named("decode") == threads_before; }));
  }
  EXPECT_TRUE(testing::live_children().empty());
}

}  // namespace
}  // namespace wq
