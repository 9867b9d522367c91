/*
 * Checks slot order, command text, log reading and JPEG splitting against hand-written input, and
 * then whole runs against media that FFmpeg makes on the spot. The whole-run tests share a fixture
 * with an MP4 and its transport stream copy, and take the expected times from ffprobe instead of
 * fixed numbers. They need ffprobe and an ffmpeg with libx264, while the other tests start no
 * process.
 */
#include "player/storyboard.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <set>

#include "core/media/testing/media_fixtures.h"
#include "core/process/run_collected.h"
#include "core/process/tool_command.h"
#include "core/testing/scoped_env.h"
#include "player/testing/coded_media.h"

namespace wq {
namespace {

namespace fs = std::filesystem;

// For 3 slots, a = 2 gives floor(3 / 2) = 1, then a = 4 gives floor(3 / 4) = 0 and floor(9 / 4) =
// 2, which fills the board.
TEST(StoryboardGrabOrder, GoesFromCoarseToFine) {
  EXPECT_EQ(storyboard_grab_order(10), (std::vector<std::uint32_t>{5, 2, 7, 1, 3, 6, 8, 0, 4, 9}));
  EXPECT_EQ(storyboard_grab_order(3), (std::vector<std::uint32_t>{1, 0, 2}));
  EXPECT_EQ(storyboard_grab_order(1), (std::vector<std::uint32_t>{0}));
  EXPECT_TRUE(storyboard_grab_order(0).empty());
  // Every count: each slot once, and the fourth is the eighth of the way in,
  // which the library picture takes.
  for (std::uint32_t n = 1; n <= 3600; ++n) {
    const auto order = storyboard_grab_order(n);
    ASSERT_EQ(std::set<std::uint32_t>(order.begin(), order.end()).size(), n);
    ASSERT_EQ(order.size(), n);
    ASSERT_LT(*std::ranges::max_element(order), n);
    // From n = 4 on, a = 2 and a = 4 give three different slots, so the first one of a = 8,
    // floor(n / 8), comes fourth. Shorter orders have no order[3], so it isn't read for them.
    ASSERT_EQ(n < 4 ? 0 : order[3], n < 4 ? 0 : n / 8) << n;
  }
}

// nth is how many earlier matches to skip, since options such as -ss come once per input. An empty
// string means there was no such argument.
std::string argument_after(const StoryboardRun& run, std::string_view name, int nth = 0) {
  for (std::size_t i = 0; i + 1 < run.arguments.size(); ++i)
    if (run.arguments[i] == name && nth-- == 0) return run.arguments[i + 1];
  return "";
}

TEST(StoryboardRun, ATransportStreamStartsEarlier) {
  // The upper-case ending counts too. The seek for 3 s stops at 0 instead of -2, so its trim ends
  // at 3.001, while 12 s gets the full 5 s of lead.
  const StoryboardRun stream = storyboard_run("/m/clip.TS", 160, 90, {3, 12});
  EXPECT_TRUE(stream.transport_stream);
  EXPECT_EQ(stream.seeks, (std::vector<double>{0, 7}));
  EXPECT_EQ(argument_after(stream, "-ss", 0), "0.000000");
  EXPECT_EQ(argument_after(stream, "-ss", 1), "7.000000");
  EXPECT_EQ(argument_after(stream, "-filter_complex"),
            "[0:v:0]trim=end=3.001000,showinfo,reverse,trim=end_frame=1,scale=160:90,setpts=0/TB[v0];"
            "[1:v:0]trim=end=5.001000,showinfo,reverse,trim=end_frame=1,scale=160:90,setpts=1/TB[v1];"
            "[v0][v1]interleave=nb_inputs=2[out]");

  // To std::filesystem a name that is only ".ts" has no extension, and it must pass as a plain
  // file. The time -1 seeks to 0.
  const StoryboardRun plain = storyboard_run("/m/.ts", 160, 90, {42.5, -1});
  EXPECT_FALSE(plain.transport_stream);
  EXPECT_EQ(argument_after(plain, "-ss", 0), "42.500000");
  EXPECT_EQ(argument_after(plain, "-ss", 1), "0.000000");
  EXPECT_EQ(
      argument_after(plain, "-codec_whitelist"),
      "h264,hevc,vp8,libvpx,vp9,libvpx-vp9,av1,libdav1d,libaom-av1,mpeg4,msmpeg4v3,msmpeg4v2,mpeg2video,"
      "mpeg1video,mjpeg,png,theora,vc1,wmv3,prores,dnxhd");
  EXPECT_EQ(argument_after(plain, "-filter_complex"),
            "[0:v:0]trim=end_frame=1,showinfo,scale=160:90,setpts=0/TB[v0];"
            "[1:v:0]trim=end_frame=1,showinfo,scale=160:90,setpts=1/TB[v1];"
            "[v0][v1]interleave=nb_inputs=2[out]");
}

TEST(StoryboardRun, ReadsEachInputsTimeFromShowinfo) {
  const auto line = [](int filter, std::string time, std::string tail = " duration:1") {
    return "[Parsed_showinfo_" + std::to_string(filter) + " @ 0x55d] n:   0 pts:  123 pts_time:" + time +
           tail;
  };
  const StoryboardRun plain = storyboard_run("/m/a.mp4", 160, 90, {10, 20, 30});
  // Input 0 logs 0.5, nan and 0.25, and keeps 10 + 0.5. Input 1's filter is 5, and only its 1.25
  // line has both a number and a frame counter. Input 2's filter is 9, and 30 - 0.0000004 rounds
  // to 30. Filter 2 isn't a chain's showinfo, 13 would belong to a fourth input, and the long
  // number doesn't fit 64 bits.
  const std::string err =
      line(1, "0.5") + "\n" + line(9, "-0.0000004") + "\r\n" + line(5, "nonsense") + "\n" +
      line(5, "1.25", "") + "\n" + "[Parsed_showinfo_5 @ 0x1] pts_time:9 config\n" + line(2, "4") + "\n" +
      line(13, "4") + "\n" + line(1, "nan") + "\n" +
      "[Parsed_showinfo_99999999999999999999999 @ 0x1] n: 0 pts_time:1\n" + line(1, "0.25");
  EXPECT_EQ(storyboard_frame_times(err, plain), (std::vector<std::optional<double>>{10.5, 21.25, 30.0}));

  // A transport stream's input 2 logs as filter 13, and its last keyframe
  // before the time counts.
  const StoryboardRun stream = storyboard_run("/m/a.ts", 160, 90, {3, 12, 20});
  // The seeks are 0, 7 and 15. Filter 13 = 2 × 6 + 1 gives 15 + 4.9999994, rounded to 19.999999;
  // filter 7 gives 7 + 2.5; filter 9 leaves remainder 3 and is ignored.
  const std::string logged = line(13, "1.0") + "\n" + line(13, "4.9999994") + "\n" + line(9, "4") + "\n" +
                             line(7, "2.5") + "\n" + line(1, "2");
  EXPECT_EQ(storyboard_frame_times(logged, stream),
            (std::vector<std::optional<double>>{2.0, 9.5, 19.999999}));
  EXPECT_EQ(storyboard_frame_times("", stream), (std::vector<std::optional<double>>(3)));
}

std::string jpeg_of(std::string_view scan) {
  // SOI, an APP0 segment of 4 bytes, SOS of 2, the coded data, EOI.
  return std::string("\xFF\xD8\xFF\xE0\x00\x04\xAB\xCD\xFF\xDA\x00\x02", 12) + std::string(scan) + "\xFF\xD9";
}

TEST(StoryboardRun, CutsWholePicturesOnly) {
  // Stuffed zeros and restart markers are coded data; fill bytes come
  // before a marker.
  const std::string odd = jpeg_of(std::string("\x12\xFF\x00\x34\xFF\xD3\x56\xFF\xFF", 9));
  const std::string plain = jpeg_of("\x01\x02");
  // A cut-off picture, a bare SOI or a stray FF at the end gives nothing, and the picture after
  // "junk" isn't cut even though it is whole.
  struct Case {
    std::string bytes;
    std::vector<std::string> pictures;
  } cases[] = {
      {odd + plain, {odd, plain}},
      {odd + plain.substr(0, plain.size() - 1), {odd}},
      {odd + plain.substr(0, 7), {odd}},  // inside a segment's length
      {plain + "junk" + odd, {plain}},
      {odd + "\xFF", {odd}},
      {"", {}},
      {std::string("\xFF\xD8", 2), {}},
  };
  for (const Case& c : cases) EXPECT_EQ(cut_jpegs(c.bytes), c.pictures);
}

// csv=p=0 prints bare values, one entry a line. from_chars takes the number a line starts with and
// leaves what follows, such as a trailing comma; a line that starts with none is skipped. A failed
// run marks the test failed but still returns, with whatever was printed.
std::vector<double> probed_numbers(const fs::path& media, std::vector<std::string> arguments) {
  ToolCommand command = tool_command("ffprobe");
  command.args({"-v", "error"}).args(arguments).args({"-of", "csv=p=0", media.string()});
  auto run = run_collected(std::move(command));
  EXPECT_TRUE(run && run->status.success());
  std::vector<double> numbers;
  std::string_view rest = run ? std::string_view(run->out) : "";
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    double number = 0;
    if (std::from_chars(line.data(), line.data() + line.size(), number).ec == std::errc())
      numbers.push_back(number);
    rest = end == std::string_view::npos ? "" : rest.substr(end + 1);
  }
  return numbers;
}

// The keyframes' times as FFmpeg's own prober lists them, from the file's
// start (a transport stream's clock starts late).
std::vector<double> keyframe_times(const fs::path& media) {
  const auto start = probed_numbers(media, {"-show_entries", "format=start_time"});
  std::vector<double> times = probed_numbers(
      media, {"-select_streams", "v:0", "-skip_frame", "nokey", "-show_entries", "frame=pts_time"});
  for (double& time : times) time -= start.empty() ? 0 : start.front();
  return times;
}

// The media are static, so they are made once for the suite; tests must only read them.
class StoryboardBuild : public ::testing::Test {
 protected:
  // At 30 frames a second, 60 frames make the 2 s, and with scene cut detection off no keyframe
  // comes in between.
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir;
    // Ten seconds with a keyframe every 2 s exactly, and its copy into MPEG-TS.
    mp4_ = testing::make_media(*dir_ / "a.mp4", {"-f", "lavfi", "-i", "testsrc2=s=320x180:r=30:d=10", "-c:v",
                                                 "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p",
                                                 "-g", "60", "-keyint_min", "60", "-sc_threshold", "0"});
    ts_ = testing::copy_to_transport_stream(mp4_, *dir_ / "a.ts");
  }
  static void TearDownTestSuite() { delete dir_; }

  static inline testing::TempDir* dir_ = nullptr;
  static inline fs::path mp4_;
  static inline fs::path ts_;
};

TEST_F(StoryboardBuild, EachPictureIsTheKeyframeAtOrBeforeItsTime) {
  // The keyframes lie at 0, 2, 4, 6 and 8 s, so 2.5 and 3.9 must both give 2, 4.0 its own
  // keyframe, and 9.95 the one at 8. 30 lies past the end.
  const std::vector<double> times{0, 1.0, 2.5, 4.0, 3.9, 7.9, 9.95, 30};
  for (const fs::path& media : {mp4_, ts_}) {
    const std::vector<double> keyframes = keyframe_times(media);
    ASSERT_EQ(keyframes.size(), 5u) << media;
    auto grabs = build_storyboard("ffmpeg", media, 160, 90, times);
    ASSERT_TRUE(grabs) << grabs.error().text();
    ASSERT_EQ(grabs->size(), times.size());
    for (std::size_t i = 0; i < times.size(); ++i) {
      const StoryboardGrab& grab = (*grabs)[i];
      // The keyframe on screen at the time: the last one at or before it.
      // Past the end a file may give none (a transport stream, which starts
      // reading later than the end) or its last one.
      double expected = keyframes.front();
      // The list ascends, so the last match wins; 1e-6 makes up for rounding when the start time
      // was subtracted.
      for (double keyframe : keyframes)
        if (keyframe <= times[i] + 1e-6) expected = keyframe;
      if (times[i] > 10 && !grab.picture) continue;
      ASSERT_TRUE(grab.picture) << times[i] << " " << media;
      // showinfo writes six significant digits.
      EXPECT_NEAR(grab.time, expected, 1e-5) << times[i] << " " << media;
      EXPECT_EQ(testing::jpeg_size(*grab.picture), (std::pair<std::uint32_t, std::uint32_t>{160, 90}));
    }
    // Two times in one keyframe's stretch share its time.
    EXPECT_EQ((*grabs)[2].time, (*grabs)[4].time) << media;
    EXPECT_EQ((*grabs)[0].time, (*grabs)[1].time) << media;
    // The seek goes to 30 - 5 = 25 s, well past the 10 s of media.
    EXPECT_FALSE(media == ts_ && (*grabs)[7].picture) << "a transport stream read past its end";
  }
}

TEST_F(StoryboardBuild, FailuresSayWhy) {
  testing::TempDir dir;
  testing::write_file(dir / "notes.mp4", "not a video at all");
  auto unreadable = build_storyboard("ffmpeg", dir / "notes.mp4", 160, 90, {1});
  ASSERT_FALSE(unreadable);
  EXPECT_TRUE(unreadable.error().text().starts_with("ffmpeg couldn't read its frames: "))
      << unreadable.error().text();
  EXPECT_TRUE(unreadable.error().text().ends_with("Invalid data found when processing input"))
      << unreadable.error().text();

  // With HOME at the test's directory, the missing program's path prints as ~/bin/ffmpeg, whatever
  // the directory is called.
  testing::ScopedEnv home("HOME", dir.path().string());
  auto missing = build_storyboard(dir / "bin" / "ffmpeg", mp4_, 160, 90, {1});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().text().starts_with("run ~/bin/ffmpeg: ")) << missing.error().text();

  // stop is set before the run starts, which must still give the canceled error and leave no child
  // behind.
  const std::atomic<bool> stop{true};
  auto stopped = build_storyboard("ffmpeg", mp4_, 160, 90, {1}, &stop);
  ASSERT_FALSE(stopped);
  EXPECT_TRUE(stopped.error().is_canceled());
  EXPECT_TRUE(testing::live_children().empty());
}

}  // namespace
}  // namespace wq
