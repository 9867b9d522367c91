/*
 * Checks the report parsers on text written by hand, then the probes on real files. The parser
 * tests put one stream line or a few into a small report and compare the values read from it. The
 * fixture makes its media once with FFmpeg, and its tests read those files for sizes, rates,
 * colours and codecs, grab frames from them, and try unreadable input, a missing tool, a comma
 * locale and a hung run. Those tests need a working FFmpeg with the encoders named here.
 */
#include "core/media/ffmpeg_probe.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "core/base/testing/comma_locale.h"
#include "core/media/testing/media_fixtures.h"
#include "core/process/child_registry.h"
#include "core/process/run_collected.h"
#include "core/testing/scoped_env.h"

namespace wq {
namespace {

namespace fs = std::filesystem;
using testing::make_media;

// Puts the text after ": Video: " into a full MP4 report. The sound stream that follows is there
// so that a parser reading the wrong line would show.
std::string video_report(std::string_view video) {
  return "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'a.mp4':\n  Duration: 00:00:02.00, start: 0.000000\n"
         "  Stream #0:0[0x1](und): Video: " +
         std::string(video) + "\n  Stream #0:1[0x2](und): Audio: aac (LC), 44100 Hz, mono, fltp\n";
}

TEST(FfmpegProbe, FrameRatesOfStreamLines) {
  // The first three rates are printed rounded and have to come back as exact fractions. "12.5 fps"
  // is not whole and must stay as it is, zero counts as no rate, and an unreadable "fps" piece
  // must not hide a good one after it.
  const struct {
    const char* rate;
    std::optional<double> expected;
  } cases[] = {
      {"29.97 fps", 30000.0 / 1001},
      {"23.98 fps", 24000.0 / 1001},
      {"59.94 fps", 60000.0 / 1001},
      {"25 fps", 25.0},
      {"12.5 fps", 12.5},
      {"0 fps", std::nullopt},
      {"N/A fps, 24 fps", 24.0},
      {"25 tbr", std::nullopt},
  };
  for (const auto& c : cases) {
    const std::string report = video_report(std::string("h264, yuv420p, 1920x1080, ") + c.rate + ", 90k tbn");
    // The doubles are compared exactly. This holds because the parser also works out 30 * 1000 /
    // 1001, and 30000 has no rounding of its own.
    EXPECT_EQ(parse_frame_rate(report), c.expected) << c.rate;
  }
  // Without a rate the picture still counts, at 30 frames per second.
  EXPECT_EQ(parse_video_probe(video_report("h264, yuv420p, 1920x1080, 0 fps"))->fps, 30);
}

TEST(FfmpegProbe, PictureSizeAndColourOfStreamLines) {
  // The rows hold what can mislead the parsers: commas inside parentheses, hexadecimal codec tags
  // that look like sizes, a plus sign, and a full range named by "pc". In the last row the width
  // of "0x480" is 0, so there is no probe at all and its colour and range are not compared.
  const struct {
    const char* video;
    std::optional<std::pair<uint32_t, uint32_t>> size;
    ColourMatrix colour;
    bool full_range;
  } cases[] = {
      {"hevc (Main 10), yuv420p10le(tv, bt2020nc/bt2020/smpte2084), 3840x2160", std::pair(3840u, 2160u),
       ColourMatrix::bt2020, false},
      {"mjpeg (Baseline), yuvj420p(pc, bt709/bt709/bt709), 1920x1080", std::pair(1920u, 1080u),
       ColourMatrix::bt709, true},
      {"h264 (High) (avc1 / 0x31637661), yuv420p, 640x360 [SAR 1:1 DAR 16:9]", std::pair(640u, 360u),
       ColourMatrix::unknown, false},
      {"h264 (avc1 / 0x1234), none(pc, bt709, progressive), +320x240, 25 fps", std::pair(320u, 240u),
       ColourMatrix::bt709, true},
      {"h264 (avc1 / 0x1234), yuv420p, 0x480", std::nullopt, ColourMatrix::unknown, false},
  };
  for (const auto& c : cases) {
    const auto video = parse_video_probe(video_report(c.video));
    // Asserts that both sides agree on having a size, so the reads of *c.size further down are
    // never made on an empty value.
    ASSERT_EQ(video.has_value(), c.size.has_value()) << c.video;
    if (!video) continue;
    EXPECT_EQ(std::pair(video->width, video->height), *c.size) << c.video;
    EXPECT_EQ(video->colour, c.colour) << c.video;
    EXPECT_EQ(video->full_range, c.full_range) << c.video;
  }
}

// The shape of a stored pixel from the stream line, and the turn that shows
// the picture upright from the display matrix among that stream's lines
// (FFmpeg names the counter-clockwise angle); a matrix of another stream
// doesn't count.
TEST(FfmpegProbe, PixelShapeAndTurnOfThePicture) {
  // The ratio "0:1" must leave 1:1 in place. The angles cover one turn each way, a half turn, and
  // a tilt of 1.50 degrees that rounds to none.
  const struct {
    const char* video;
    const char* side_data;  // lines after the picture's stream line
    uint32_t sar_width, sar_height;
    uint8_t turns;
  } cases[] = {
      {"h264, yuv420p, 720x576 [SAR 16:15 DAR 4:3], 25 fps", "", 16, 15, 0},
      {"h264, yuv420p, 1920x1080, 25 fps", "", 1, 1, 0},
      {"h264, yuv420p, 720x576 [SAR 0:1 DAR 0:1], 25 fps", "", 1, 1, 0},
      {"h264, yuv420p, 1920x1080 [SAR 1:1 DAR 16:9]",
       "    Side data:\n      displaymatrix: rotation of -90.00 degrees\n", 1, 1, 1},
      {"h264, yuv420p, 1920x1080", "    Side data:\n      displaymatrix: rotation of 90.00 degrees\n", 1, 1,
       3},
      {"h264, yuv420p, 1920x1080", "    Side data:\n      displaymatrix: rotation of -180.00 degrees\n", 1, 1,
       2},
      {"h264, yuv420p, 1920x1080", "      displaymatrix: rotation of 1.50 degrees\n", 1, 1, 0},
  };
  for (const auto& c : cases) {
    // The sound stream has a matrix of 180 degrees of its own. If the search ran on past that
    // stream's line, the rows without side data would give 2 turns instead of 0.
    const std::string report =
        "  Duration: 00:00:02.00, start: 0.000000\n  Stream #0:0[0x1](und): Video: " + std::string(c.video) +
        "\n" + c.side_data +
        "  Stream #0:1[0x2](und): Audio: aac (LC), 44100 Hz, mono, fltp\n"
        "    Side data:\n      displaymatrix: rotation of 180.00 degrees\n";
    const auto video = parse_video_probe(report);
    ASSERT_TRUE(video) << c.video;
    EXPECT_EQ(video->sar_width, c.sar_width) << c.video;
    EXPECT_EQ(video->sar_height, c.sar_height) << c.video;
    EXPECT_EQ(video->turns, c.turns) << c.video << " " << c.side_data;
  }
}

TEST(FfmpegProbe, DurationStreamsAndCodecNamesOfReports) {
  // The first duration is N/A, so the second one has to be used: 3600 + 120 + 3.5 = 3723.5. The
  // cover comes before the real picture, so a parser that didn't skip it would name png and not
  // h264.
  const std::string report =
      "  Duration: N/A, bitrate: N/A\n  Duration: 01:02:03.50, start: 0\n"
      "    Stream #0:0: Video: png, rgb24(pc), 64x48 (attached pic)\n"
      "    Stream #0:1: Audio: opus, 48000 Hz, stereo\n"
      "    Stream #0:2: Video: h264 (High), yuv420p, 640x360\n";
  const ProbeInfo info = parse_probe_output(report);
  EXPECT_EQ(info.duration, 3723.5);
  EXPECT_EQ(info.start, 0);
  EXPECT_EQ(parse_probe_output("  Duration: 00:00:05.00, start: 1.400000, bitrate: 1 kb/s\n").start, 1.4);
  EXPECT_TRUE(info.has_audio);
  EXPECT_TRUE(info.has_video);
  EXPECT_EQ(stream_codec(report, ": Video: "), "h264");
  EXPECT_EQ(stream_codec(report, ": Audio: "), "opus");

  // The file name holds ", from " as well, but without the quote after it, so only the real
  // separator matches.
  EXPECT_EQ(parse_container("Input #0, matroska,webm, from 'a, from b.mkv':\n" + report), "matroska,webm");
  EXPECT_EQ(parse_container("Input #0, mpegts, from 'c.ts':\n"), "mpegts");
  // This report has no "Input #0" line, which gives an empty name and no error.
  EXPECT_EQ(parse_container(report), "");

  // A cover as the only picture must not count as video, and a duration of N/A leaves both times
  // empty.
  const ProbeInfo cover_only =
      parse_probe_output("  Duration: N/A\n  Stream #0:0: Video: png (attached pic)\n");
  EXPECT_EQ(cover_only.duration, std::nullopt);
  EXPECT_EQ(cover_only.start, std::nullopt);
  EXPECT_FALSE(cover_only.has_video);
  EXPECT_EQ(stream_codec("  Stream #0:0: Video: png, rgb24 (attached pic)\n", ": Video: "), std::nullopt);
}

// The folder is shared by all tests of the suite: made before the first one, deleted after the
// last. Files that a test adds stay there for the others, so new names must not clash, and
// "missing.mp4" and "no-ffmpeg" have to stay absent.
class FfmpegMediaTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir();
    // ProbesOfRealFiles expects just these settings: 320x240, 30000/1001 frames per second, full
    // range from yuvj420p and the bt709 matrix. A change here needs the same change there.
    make_media(*dir_ / "clip.mp4", {"-f",
                                    "lavfi",
                                    "-i",
                                    "testsrc2=s=320x240:r=30000/1001:d=2",
                                    "-f",
                                    "lavfi",
                                    "-i",
                                    "sine=d=2",
                                    "-c:v",
                                    "libx264",
                                    "-pix_fmt",
                                    "yuvj420p",
                                    "-colorspace",
                                    "bt709",
                                    "-color_primaries",
                                    "bt709",
                                    "-color_trc",
                                    "bt709",
                                    "-c:a",
                                    "aac",
                                    "-shortest"});
    make_media(*dir_ / "cover.png", {"-f", "lavfi", "-i", "testsrc2=s=64x48:d=1", "-frames:v", "1"});
    // Needs cover.png from the step before. The two -map options take the sound and the picture,
    // and the attached_pic disposition is what makes FFmpeg print "(attached pic)" on the stream
    // line.
    make_media(*dir_ / "song.mp3",
               {"-f", "lavfi", "-i", "sine=d=3", "-i", (*dir_ / "cover.png").string(), "-map", "0", "-map",
                "1", "-c:a", "libmp3lame", "-c:v", "png", "-disposition:v", "attached_pic"});
    // Full range said by the pixel format alone, with no colour tags.
    make_media(*dir_ / "untagged.mp4",
               {"-f", "lavfi", "-i", "testsrc2=s=160x90:d=1", "-c:v", "libx264", "-pix_fmt", "yuvj420p"});
    // Has no sound input, so both the has_audio flag and the audio codec must come out empty.
    make_media(*dir_ / "silent.webm",
               {"-f", "lavfi", "-i", "testsrc2=s=160x90:r=25:d=1", "-c:v", "libvpx-vp9", "-b:v", "100k"});
  }
  static void TearDownTestSuite() { delete dir_; }
  static std::string file(const char* name) { return (*dir_ / name).string(); }

  static testing::TempDir* dir_;
};
testing::TempDir* FfmpegMediaTest::dir_ = nullptr;

TEST_F(FfmpegMediaTest, ProbesOfRealFiles) {
  const MediaProbe clip = probe_media("ffmpeg", file("clip.mp4")).value();
  // The length is only near 2 seconds: AAC stores sound in frames of 1024 samples, which needn't
  // end exactly there.
  EXPECT_NEAR(clip.duration.value_or(0), 2.0, 0.05);
  ASSERT_TRUE(clip.video);
  EXPECT_EQ(std::pair(clip.video->width, clip.video->height), std::pair(320u, 240u));
  // FFmpeg prints 29.97 here, so an exact match shows that the parser brought back the full
  // fraction.
  EXPECT_EQ(clip.video->fps, 30000.0 / 1001);
  EXPECT_EQ(clip.video->colour, ColourMatrix::bt709);
  EXPECT_TRUE(clip.video->full_range);
  EXPECT_TRUE(clip.has_audio);
  EXPECT_EQ(clip.container, "mov,mp4,m4a,3gp,3g2,mj2");
  const Streams clip_codecs = probe_codecs("ffmpeg", file("clip.mp4")).value();
  EXPECT_EQ(std::pair(clip_codecs.video, clip_codecs.audio),
            std::pair(std::optional<std::string>("h264"), std::optional<std::string>("aac")));

  const MediaProbe untagged = probe_media("ffmpeg", file("untagged.mp4")).value();
  ASSERT_TRUE(untagged.video);
  EXPECT_TRUE(untagged.video->full_range);

  // The MP3 has a png stream as its cover. Both the picture probe and the codec probe have to
  // leave it out while still finding the sound.
  const MediaProbe song = probe_media("ffmpeg", file("song.mp3")).value();
  EXPECT_FALSE(song.video);  // a cover picture is no video
  EXPECT_TRUE(song.has_audio);
  EXPECT_EQ(probe_codecs("ffmpeg", file("song.mp3"))->video, std::nullopt);

  const MediaProbe silent = probe_media("ffmpeg", file("silent.webm")).value();
  EXPECT_EQ(silent.video->fps, 25);
  EXPECT_FALSE(silent.has_audio);
  EXPECT_EQ(probe_codecs("ffmpeg", file("silent.webm"))->audio, std::nullopt);

  // What FFmpeg cannot read is an empty probe, not a failure.
  testing::write_file(*dir_ / "notes.mp4", "not media");
  const MediaProbe unreadable = probe_media("ffmpeg", file("notes.mp4")).value();
  EXPECT_EQ(std::tuple(unreadable.duration, unreadable.video.has_value(), unreadable.has_audio),
            std::tuple(std::nullopt, false, false));
  // A tool that can't be started is an error, unlike a file that can't be read.
  auto missing = probe_media(*dir_ / "no-ffmpeg", file("clip.mp4"));
  ASSERT_FALSE(missing);
  // rfind with position 0 can match only at the front, so this tests the prefix.
  EXPECT_EQ(missing.error().text().rfind("run ffmpeg: ", 0), 0u) << missing.error().text();
}

TEST_F(FfmpegMediaTest, GrabsAFrameAsJpeg) {
  // The second time is below zero and must still give a picture, the one at 0.
  for (double at : {1.0, -2.0}) {
    const std::string picture = grab_frame("ffmpeg", file("clip.mp4"), at, 160).value();
    ASSERT_GT(picture.size(), 4u);
    // The first and last bytes together show that a whole JPEG came through the pipe, not one cut
    // short.
    EXPECT_EQ(picture.substr(0, 3), "\xFF\xD8\xFF");  // the JPEG start of image
    EXPECT_EQ(picture.substr(picture.size() - 2), "\xFF\xD9");
    // Pictures are outside the guards' containers: FFmpeg reads it unguarded here.
    const fs::path saved = *dir_ / "frame.jpg";
    testing::write_file(saved, picture);
    // Names no output, so FFmpeg ends with an error here; only the report on its stderr is used.
    auto report = run_collected(tool_command("ffmpeg").args({"-hide_banner", "-i", saved.string()}));
    const auto video = parse_video_probe(report.value().err);
    ASSERT_TRUE(video);
    // The clip is 320x240, so a width of 160 halves the height to 120.
    EXPECT_EQ(std::pair(video->width, video->height), std::pair(160u, 120u));
  }
  // FFmpeg does start here and then fails on the input, so the message is the one about the frame
  // and not "run ffmpeg".
  auto refused = grab_frame("ffmpeg", file("missing.mp4"), 0, 160);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text().rfind("ffmpeg couldn't read a frame: ", 0), 0u) << refused.error().text();
}

// GTK sets a German user's locale at start; FFmpeg refuses "-ss 1,500".
TEST_F(FfmpegMediaTest, GrabsAFrameUnderACommaDecimalLocale) {
  // Has to live until grab_frame has turned the time into text. 1.5 is chosen with a fraction, as
  // a whole number of seconds tests the separator less plainly, and it lies inside the 2 second
  // clip.
  testing::CommaDecimalLocale german;
  auto picture = grab_frame("ffmpeg", file("clip.mp4"), 1.5, 160);
  ASSERT_TRUE(picture) << picture.error().text();
  EXPECT_EQ(picture->substr(0, 3), "\xFF\xD8\xFF");
}

TEST_F(FfmpegMediaTest, AHungProbeIsCanceled) {
  // FFmpeg blocks opening a FIFO that nobody writes to.
  const fs::path fifo = *dir_ / "stuck.mp4";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::atomic<bool> cancel{false};
  // The probe blocks this thread, so the flag has to be set from another one. The pause lets
  // FFmpeg start and get stuck first; a flag set at once would test a cancel before the run.
  std::thread canceler([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    cancel = true;
  });
  auto probe = probe_media("ffmpeg", fifo.string(), &cancel);
  // Joined before the assertions, because a failed ASSERT returns from the test, and destroying a
  // thread that is still joinable ends the whole program.
  canceler.join();
  ASSERT_FALSE(probe);
  EXPECT_TRUE(probe.error().is_canceled());
  // The canceled run must also leave no FFmpeg process in the registry.
  EXPECT_TRUE(child_registry().pids().empty());
  fs::remove(fifo);
}

TEST(FfmpegProbe, SamePathFollowsLinks) {
  testing::TempDir dir;
  testing::write_file(dir / "a.mp4", "x");
  fs::create_symlink(dir / "a.mp4", dir / "link.mp4");
  EXPECT_TRUE(same_path(dir / "a.mp4", dir / "link.mp4"));
  // The "." makes the two paths differ as text, so a plain comparison would say no; resolving both
  // gives the same file.
  EXPECT_TRUE(same_path(dir / "a.mp4", dir.path() / "." / "a.mp4"));
  // The second file doesn't exist, which has to give false and not throw.
  EXPECT_FALSE(same_path(dir / "a.mp4", dir / "gone.mp4"));
}

}  // namespace
}  // namespace wq
