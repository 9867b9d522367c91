// The cut's command line, and real cuts of a small lavfi video in each codec
// read back with ffprobe; a stopped or failed cut leaves no file behind.

#include "core/renders/cut_clip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <thread>

#include "core/clips/clip_events.h"
#include "core/clips/testing/clip_media.h"
#include "core/testing/recording_events.h"
#include "core/testing/scoped_env.h"

namespace wq {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// Gives the value after the first occurrence of the flag, or an empty string when the flag is
// missing or comes last.
std::string value_after(const Args& args, const std::string& flag) {
  const auto found = std::ranges::find(args, flag);
  return found != args.end() && found + 1 != args.end() ? *(found + 1) : "";
}

// Checks the argument list alone; no FFmpeg runs and none of the paths has to exist.
TEST(CutClipArgs, SeekLengthAndStreams) {
  ClipCut cut;
  cut.ffmpeg = "ffmpeg";
  cut.start = 630;
  cut.end = 645;
  cut.encoding = {ClipCodec::h264, ClipQuality::standard};
  // The file begins at VOD second 600, so a clip from 630 starts 30 seconds in; less the half
  // millisecond of lead that is 29.9995.
  const FoundFootage footage{"/footage/1.mkv", std::string("key"), 600};
  const Args args = cut_clip_args(cut, footage, "/out/.1-1.mp4.part");
  EXPECT_EQ(value_after(args, "-ss"), "29.999500");
  EXPECT_EQ(value_after(args, "-t"), "15.000000");
  EXPECT_EQ(value_after(args, "-codec_whitelist"), clip_decoders());
  EXPECT_EQ(value_after(args, "-protocol_whitelist"), "file");
  // The seek is an input option; the guards come before the input.
  EXPECT_LT(std::ranges::find(args, "-ss"), std::ranges::find(args, "-i"));
  EXPECT_LT(std::ranges::find(args, "-format_whitelist"), std::ranges::find(args, "-i"));
  EXPECT_EQ(value_after(args, "-vf"), "scale=trunc(iw/2)*2:trunc(ih/2)*2");
  EXPECT_EQ(args.back(), "/out/.1-1.mp4.part");
  EXPECT_EQ(value_after(args, "-progress"), "pipe:1");

  // 0.0002 less the 0.0005 lead would be negative, so this start shows the seek being held at
  // zero.
  cut.start = 0.0002;
  cut.end = 5;
  cut.audio_only = true;
  cut.encoding = {ClipCodec::prores, ClipQuality::high};
  // An http location instead of a path, to show that the allowed protocols follow the source:
  // "http,tcp" here, "file" above.
  const Args sound = cut_clip_args(cut, {"http://127.0.0.1:4000/t/footage/k", std::nullopt, 0}, "/o/x.part");
  EXPECT_EQ(value_after(sound, "-ss"), "0.000000");
  EXPECT_EQ(value_after(sound, "-map"), "0:a:0");
  EXPECT_NE(std::ranges::find(sound, "-vn"), sound.end());
  EXPECT_EQ(std::ranges::find(sound, "-vf"), sound.end());
  // Sound alone comes out as WAV even though the encoding names a video codec.
  EXPECT_EQ(value_after(sound, "-f"), "wav");
  EXPECT_EQ(value_after(sound, "-protocol_whitelist"), "http,tcp");
}

// Text that isn't a number gives 0, which then fails the length check instead of throwing.
double number_of(const std::string& text) {
  double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// Runs the real FFmpeg on small media made once for the whole suite. Each test writes its clips
// under a different name, so the shared folder causes no clashes between them.
class RealCut : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new testing::TempDir;
    // 20 seconds with sound, long enough for the stop test to catch FFmpeg at work; the silent
    // video and the tone last 8 seconds.
    testing::make_test_video(*folder_ / "talk.mp4", 20, 640, 360);
    testing::make_test_video(*folder_ / "silent.mp4", 8, 320, 180, false);
    testing::make_test_sound(*folder_ / "tone.m4a", 8);
  }
  // The folder is held by a plain pointer, so it has to be deleted here for its destructor to run.
  static void TearDownTestSuite() { delete folder_; }

  // A cut of seconds 5 to 10 from a file whose origin is 0, so VOD time and file time are the
  // same. Tests change single fields afterwards.
  ClipCut cut_of(const std::string& source, ClipEncoding encoding, const std::string& output) {
    ClipCut cut;
    cut.source = FoundFootage{(*folder_ / source).string(), std::nullopt, 0};
    cut.start = 5;
    cut.end = 10;
    cut.ffmpeg = "ffmpeg";
    // Nothing here makes the "clips" folder; cut_clip has to create it.
    cut.output = *folder_ / "clips" / output;
    cut.encoding = encoding;
    return cut;
  }

  static testing::TempDir* folder_;
};
testing::TempDir* RealCut::folder_ = nullptr;

// Reads each finished clip back with ffprobe, so the checks are on the file itself and not on the
// arguments.
TEST_F(RealCut, EachCodecMakesWhatItSays) {
  // An empty tag or profile means that it isn't checked for that codec.
  struct Case {
    ClipEncoding encoding;
    std::string file;
    std::string codec, tag, profile, pixels, sound;
  };
  const Case cases[] = {
      {{ClipCodec::h264, ClipQuality::proxy}, "1-1.mp4", "h264", "avc1", "", "yuv420p", "aac"},
      {{ClipCodec::h265, ClipQuality::standard}, "2-1.mp4", "hevc", "hvc1", "", "yuv420p", "aac"},
      {{ClipCodec::dnxhr, ClipQuality::standard}, "3-1.mov", "dnxhd", "", "DNXHR SQ", "yuv422p", "pcm_s16le"},
      {{ClipCodec::prores, ClipQuality::standard}, "4-1.mov", "prores", "", "LT", "yuv422p10le", "pcm_s16le"},
      {{ClipCodec::prores, ClipQuality::high}, "5-1.mov", "prores", "", "HQ", "yuv422p10le", "pcm_s16le"},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.file);
    const ClipCut cut = cut_of("talk.mp4", each.encoding, each.file);
    ASSERT_TRUE(cut_clip(cut));
    // The part file has to be gone after a success as well, since it was renamed and not copied.
    EXPECT_FALSE(fs::exists(part_file_of(cut.output)));
    const auto probed = testing::probe_file(cut.output);
    const auto video = testing::stream_of(probed, "video");
    ASSERT_TRUE(video.is_object()) << probed.dump();
    EXPECT_EQ(video.value("codec_name", ""), each.codec);
    if (!each.tag.empty()) {
      EXPECT_EQ(video.value("codec_tag_string", ""), each.tag);
    }
    if (!each.profile.empty()) {
      EXPECT_EQ(video.value("profile", ""), each.profile);
    }
    EXPECT_EQ(video.value("pix_fmt", ""), each.pixels);
    EXPECT_EQ(testing::stream_of(probed, "audio").value("codec_name", ""), each.sound);
    const double length = number_of(video.value("duration", "0"));
    // A clip can only end on a whole frame, so the length may be off by a thirtieth of a second,
    // plus a little for rounding.
    EXPECT_NEAR(length, 5.0, 1.0 / 30 + 1e-6);
  }
}

// Covers sources with one kind of stream: sound needs audio_only set, while a silent video goes
// through the usual path thanks to the optional sound mapping.
TEST_F(RealCut, SoundAloneAndPicturesAloneCutToo) {
  ClipCut sound = cut_of("tone.m4a", {ClipCodec::dnxhr, ClipQuality::proxy}, "6-1.wav");
  sound.audio_only = true;
  ASSERT_TRUE(cut_clip(sound));
  const auto wav = testing::probe_file(sound.output);
  EXPECT_EQ(testing::stream_of(wav, "audio").value("codec_name", ""), "pcm_s16le");
  EXPECT_TRUE(testing::stream_of(wav, "video").is_null());

  // The silent file lasts 8 seconds, so the range 5 to 10 runs past its end. Only the streams are
  // checked here, not the length.
  const ClipCut silent = cut_of("silent.mp4", {ClipCodec::h264, ClipQuality::standard}, "7-1.mp4");
  ASSERT_TRUE(cut_clip(silent));
  const auto mp4 = testing::probe_file(silent.output);
  EXPECT_EQ(testing::stream_of(mp4, "video").value("codec_name", ""), "h264");
  EXPECT_TRUE(testing::stream_of(mp4, "audio").is_null());
}

TEST_F(RealCut, FailuresAndStopsLeaveNoFile) {
  ClipCut empty = cut_of("talk.mp4", {ClipCodec::h264, ClipQuality::standard}, "8-1.mp4");
  empty.end = empty.start;
  // With a program that doesn't exist, getting the sentence about the range proves the check comes
  // before FFmpeg is started.
  empty.ffmpeg = "/nonexistent/ffmpeg";
  auto refused = cut_clip(empty);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "A clip has to end after it starts.");

  ClipCut broken = cut_of("talk.mp4", {ClipCodec::h264, ClipQuality::standard}, "9-1.mp4");
  testing::write_file(*folder_ / "broken.mp4", "not a video at all");
  // The file exists but holds no media, so FFmpeg starts and exits with an error; that is a
  // different path from a program that can't start.
  broken.source->location = (*folder_ / "broken.mp4").string();
  auto failed = cut_clip(broken);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().text().starts_with("ffmpeg couldn't make the clip: ")) << failed.error().text();
  EXPECT_FALSE(fs::exists(broken.output));
  EXPECT_FALSE(fs::exists(part_file_of(broken.output)));

  // A stop while FFmpeg runs: the slowest codec over the whole video.
  ClipCut long_cut = cut_of("talk.mp4", {ClipCodec::h265, ClipQuality::high}, "10-1.mp4");
  long_cut.start = 0;
  long_cut.end = 20;
  // The cut holds only a pointer to this flag, so the flag has to outlive the run.
  std::atomic<bool> stop = false;
  long_cut.stop = &stop;
  std::thread stopper([&] {
    // Stop once FFmpeg has begun writing its temporary file.
    while (!fs::exists(part_file_of(long_cut.output))) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    stop = true;
  });
  auto stopped = cut_clip(long_cut);
  // Joined before the first ASSERT: a failed one returns from the test, and destroying a thread
  // that is still joinable ends the whole program.
  stopper.join();
  ASSERT_FALSE(stopped);
  // A stop has to be told apart from a failed encode, though FFmpeg ended early in both.
  EXPECT_TRUE(stopped.error().is_canceled());
  EXPECT_FALSE(fs::exists(long_cut.output));
  EXPECT_FALSE(fs::exists(part_file_of(long_cut.output)));
}

// Follows the progress through a fetch and the encode after it, with a recorder in place of the
// real receiver of events.
TEST_F(RealCut, AFetchTakesTheFirstEightTenthsOfTheProgress) {
  testing::RecordingEvents events;
  // Every report comes a second after the one before, so none is dropped.
  auto now = std::chrono::steady_clock::time_point{};
  ClipProgressReporter progress(events, 11, {}, [&] { return now += std::chrono::seconds(1); });
  ClipCut cut = cut_of("talk.mp4", {ClipCodec::h264, ClipQuality::proxy}, "11-1.mp4");
  // The known source is kept for the fetch to hand back, then removed from the cut so that
  // cut_clip has to fetch.
  const FoundFootage found = *cut.source;
  cut.source.reset();
  cut.progress = &progress;
  cut.fetch_source = [&](const std::function<void(double)>& on_fraction) -> Result<std::optional<FoundFootage>> {
    on_fraction(0.5);
    on_fraction(1.0);
    return std::optional(found);
  };
  ASSERT_TRUE(cut_clip(cut));
  std::vector<double> reported;
  for (const auto& event : events.events()) reported.push_back(event.payload["progress"]);
  // Two reports from the fetch and the closing 1.0 are certain; how many FFmpeg adds between them
  // depends on its speed.
  ASSERT_GE(reported.size(), 3u);
  // The fetch's own 0.5 and 1.0 are scaled by 0.8, giving 0.4 and 0.8.
  EXPECT_DOUBLE_EQ(reported[0], 0.4);
  EXPECT_DOUBLE_EQ(reported[1], 0.8);
  // The encode counts on from 0.8, so the bar never jumps back when the fetch ends.
  EXPECT_TRUE(std::ranges::is_sorted(reported));
  EXPECT_DOUBLE_EQ(reported.back(), 1.0);

  // A fetch that finds nothing still.
  cut.fetch_source = [](const std::function<void(double)>&) -> Result<std::optional<FoundFootage>> {
    return std::optional<FoundFootage>();
  };
  // cut_clip works on its own copy of the source, so the cut still has none and the second call
  // fetches again.
  auto missing = cut_clip(cut);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "Its footage didn't download.");
}

}  // namespace
}  // namespace wq
