// The render's plan, filter graph, chapters and command line for a worked
// edit of two VODs (and the same edit with a hole), the edge cases of sizes,
// rates, sound-only renders and chapter titles, and real renders read back
// with ffprobe.

#include "core/renders/render_pieces.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <map>

#include "core/base/number_text.h"
#include "core/clips/testing/clip_media.h"
#include "core/process/run_collected.h"
#include "core/process/tool_command.h"
#include "core/renders/clip_export.h"
#include "core/testing/scoped_env.h"

namespace wq {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

const std::map<std::string, InputFacts> FILES = {
    {"/L/media/7.mp4", {true, true, 1920, 1080, 30}},
    {"/L/media/9.mp4", {true, true, 1280, 720, 60}},
    {"/L/media/talk.m4a", {false, true, 0, 0, 0}},
    {"/L/media/odd.mp4", {true, false, 1919, 1081, 0}},
};

ProbeInput fake_probe() {
  return [](const std::string& file) -> Result<InputFacts> {
    auto found = FILES.find(file);
    if (found == FILES.end()) return fail("No such file or directory");
    return found->second;
  };
}

OutputFor output_at(const std::string& stem) {
  return [stem](std::string_view extension) -> Result<fs::path> {
    return fs::path("/L/clips") / (stem + "." + std::string(extension));
  };
}

const std::vector<Chapter> CHAPTERS = {{0, "Intro"}, {50, "Q&A; bonus"}};

TEST(RenderPlan, TheWorkedEditOfTwoVods) {
  const std::vector<RenderSegment> segments = {
      {"/L/media/7.mp4", 100, 120}, {"/L/media/7.mp4", 130, 160}, {"/L/media/9.mp4", 50, 80}};
  int probes = 0;
  const ProbeInput counting = [&](const std::string& file) {
    ++probes;
    return fake_probe()(file);
  };
  auto plan = plan_render(segments, CHAPTERS, ClipCodec::h264, counting, output_at("12-3"));
  ASSERT_TRUE(plan) << plan.error().text();
  EXPECT_EQ(probes, 2);  // one probe per file
  EXPECT_EQ(plan->total, 80);
  EXPECT_EQ(plan->output, "/L/clips/12-3.mp4");
  EXPECT_EQ(plan->temporary, "/L/clips/.12-3.mp4.part");
  EXPECT_EQ(plan->chapters_file, "/L/clips/.12-3.mp4.chapters");
  EXPECT_EQ(plan->chapters_text,
            ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=50000\ntitle=Intro\n"
            "[CHAPTER]\nTIMEBASE=1/1000\nSTART=50000\nEND=80000\ntitle=Q&A\\; bonus\n");

  const std::string chain =
      ",setpts=PTS-STARTPTS,scale=1920:1080:force_original_aspect_ratio=decrease,pad=1920:1080:(ow-iw)/"
      "2:(oh-ih)/2,"
      "setsar=1,fps=30,format=yuv420p";
  const std::string sound =
      ",asetpts=PTS-STARTPTS,aresample=48000,aformat=sample_fmts=fltp:channel_layouts=stereo";
  EXPECT_EQ(render_filter_graph(*plan), "[0:v:0]trim=start=0.999500:end=20.999500" + chain +
                                            "[v0];[0:a:0]atrim=start=0.999500:end=20.999500" + sound +
                                            "[a0];[1:v:0]trim=start=0.999500:end=30.999500" + chain +
                                            "[v1];[1:a:0]atrim=start=0.999500:end=30.999500" + sound +
                                            "[a1];[2:v:0]trim=start=0.999500:end=30.999500" + chain +
                                            "[v2];[2:a:0]atrim=start=0.999500:end=30.999500" + sound +
                                            "[a2];[v0][a0][v1][a1][v2][a2]concat=n=3:v=1:a=1[v][a]");

  const ClipEncoding encoding{ClipCodec::h264, ClipQuality::standard};
  const Strings args = render_args(*plan, encoding);
  EXPECT_EQ(Strings(args.begin(), args.begin() + 4),
            (Strings{"-hide_banner", "-nostdin", "-loglevel", "error"}));
  Strings inputs;
  for (auto at = args.begin(); (at = std::find(at, args.end(), "-ss")) != args.end(); ++at)
    inputs.insert(inputs.end(), {*(at + 1), *(at + 2), *(at + 3)});
  EXPECT_EQ(inputs, (Strings{"99.000000", "-i", "/L/media/7.mp4", "129.000000", "-i", "/L/media/7.mp4",
                             "49.000000", "-i", "/L/media/9.mp4"}));
  Strings tail = {"-format_whitelist",
                  "ffmetadata",
                  "-protocol_whitelist",
                  "file",
                  "-f",
                  "ffmetadata",
                  "-i",
                  "/L/clips/.12-3.mp4.chapters",
                  "-filter_complex",
                  render_filter_graph(*plan),
                  "-map",
                  "[v]",
                  "-map",
                  "[a]"};
  for (std::string value : clip_export_args(ClipQuality::standard, ClipCodec::h264, true))
    tail.push_back(
        value == "-1" && (tail.back() == "-map_metadata" || tail.back() == "-map_chapters") ? "3" : value);
  tail.insert(tail.end(), {"-progress", "pipe:1", "-y", "/L/clips/.12-3.mp4.part"});
  ASSERT_GE(args.size(), tail.size());
  EXPECT_EQ(Strings(args.end() - static_cast<std::ptrdiff_t>(tail.size()), args.end()), tail);
  EXPECT_NE(std::ranges::find(tail, "-map_chapters"), tail.end());

  // VOD 9 gone with nothing covering it: its stretch is a gap of black and silence.
  std::vector<RenderSegment> holed = segments;
  holed[2] = {std::nullopt, 0, 30};
  auto with_hole = plan_render(holed, CHAPTERS, ClipCodec::h264, fake_probe(), output_at("12-3"));
  ASSERT_TRUE(with_hole);
  EXPECT_EQ(with_hole->inputs.size(), 2u);
  const std::string graph = render_filter_graph(*with_hole);
  EXPECT_NE(
      graph.find("color=c=black:s=1920x1080:r=30:d=30.000000,format=yuv420p[v2];anullsrc=r=48000:cl=stereo,"
                 "atrim=duration=30.000000,aformat=sample_fmts=fltp:channel_layouts=stereo[a2];"),
      std::string::npos);
  const Strings hole_args = render_args(*with_hole, encoding);
  EXPECT_EQ(std::ranges::count(hole_args, "2"), 2);  // -map_metadata 2 -map_chapters 2
}

TEST(RenderPlan, EdgeCases) {
  // Sound alone: m4a for H.264, WAV (without chapters, "-1" kept) for ProRes.
  const std::vector<RenderSegment> talk = {{"/L/media/talk.m4a", 0.4, 3}, {std::nullopt, 0, 2}};
  auto sound = plan_render(talk, CHAPTERS, ClipCodec::h264, fake_probe(), output_at("5-1"));
  ASSERT_TRUE(sound);
  EXPECT_EQ(sound->output, "/L/clips/5-1.m4a");
  EXPECT_EQ(sound->inputs[0].seek, 0);
  EXPECT_EQ(render_filter_graph(*sound),
            "[0:a:0]atrim=start=0.399500:end=2.999500,asetpts=PTS-STARTPTS,aresample=48000,"
            "aformat=sample_fmts=fltp:channel_layouts=stereo[a0];anullsrc=r=48000:cl=stereo,atrim=duration=2."
            "000000,"
            "aformat=sample_fmts=fltp:channel_layouts=stereo[a1];[a0][a1]concat=n=2:v=0:a=1[a]");
  const Strings sound_args = render_args(*sound, {ClipCodec::h264, ClipQuality::standard});
  EXPECT_EQ(std::ranges::find(sound_args, "[v]"), sound_args.end());
  auto wav = plan_render(talk, CHAPTERS, ClipCodec::prores, fake_probe(), output_at("5-1"));
  ASSERT_TRUE(wav);
  EXPECT_EQ(wav->output, "/L/clips/5-1.wav");
  EXPECT_TRUE(wav->chapters_text.empty());
  const Strings wav_args = render_args(*wav, {ClipCodec::prores, ClipQuality::standard});
  EXPECT_EQ(std::ranges::find(wav_args, "ffmetadata"), wav_args.end());

  // The first video decides: odd sizes go even, an unknown rate is 30; sound
  // it lacks is silence, a sound-only input inside a video render is black.
  const std::vector<RenderSegment> mixed = {
      {"/L/media/odd.mp4", 2, 3}, {"/L/media/7.mp4", 0, 1}, {"/L/media/talk.m4a", 0, 1}};
  auto video = plan_render(mixed, {}, ClipCodec::dnxhr, fake_probe(), output_at("6-1"));
  ASSERT_TRUE(video);
  EXPECT_EQ(video->output, "/L/clips/6-1.mov");
  EXPECT_EQ(video->width, 1918u);
  EXPECT_EQ(video->height, 1080u);
  EXPECT_EQ(video->fps, 30);
  EXPECT_TRUE(video->chapters_text.empty());
  const std::string graph = render_filter_graph(*video);
  EXPECT_NE(graph.find("anullsrc=r=48000:cl=stereo,atrim=duration=1.000000,aformat=sample_fmts=fltp:"
                       "channel_layouts=stereo[a0]"),
            std::string::npos);
  EXPECT_NE(graph.find("color=c=black:s=1918x1080:r=30:d=1.000000,format=yuv420p[v2]"), std::string::npos);

  // Refusals.
  EXPECT_EQ(plan_render({}, {}, ClipCodec::h264, fake_probe(), output_at("1-1")).error().text(),
            "There's nothing to render.");
  EXPECT_EQ(plan_render({{"/L/media/7.mp4", 5, 4.5}}, {}, ClipCodec::h264, fake_probe(), output_at("1-1"))
                .error()
                .text(),
            "A piece has to end after it starts (5 to 4.5).");
  EXPECT_EQ(
      plan_render({{"/gone.mp4", 0, 1}}, {}, ClipCodec::h264, fake_probe(), output_at("1-1")).error().text(),
      "read /gone.mp4: No such file or directory");
}

TEST(RenderPlan, ChapterBlocksAndTitles) {
  EXPECT_EQ(escape_chapter_title("a=b\\"), "a\\=b\\\\ ");
  EXPECT_EQ(escape_chapter_title("#1;\nnext\x7f\xc2\x85!"), "\\#1\\; next  !");
  EXPECT_EQ(escape_chapter_title("Grüße"), "Grüße");
  // A chapter at the end and one at the same time as the next give no block.
  EXPECT_EQ(chapters_metadata({{0, "A"}, {10, "B"}, {10, "C"}, {20, "D"}}, 20),
            ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=10000\ntitle=A\n"
            "[CHAPTER]\nTIMEBASE=1/1000\nSTART=10000\nEND=20000\ntitle=C\n");
  EXPECT_EQ(chapters_metadata({{25, "Late"}}, 20), "");
}

double seconds_of(const nlohmann::json& text) {
  const std::string value = text.is_string() ? text.get<std::string>() : "";
  double parsed = -1;
  std::from_chars(value.data(), value.data() + value.size(), parsed);
  return parsed;
}

// Real FFmpeg: a 640×360 30 fps piece, a gap and a 426×240 60 fps piece.
class RealRender : public ::testing::Test {
 protected:
  RealRender() {
    testing::make_test_video(folder.path() / "a.mp4", 4, 640, 360);
    testing::make_test_video(folder.path() / "b.mp4", 3, 426, 240, true, 60);
  }
  std::vector<RenderSegment> segments() const {
    return {{(folder.path() / "a.mp4").string(), 0.5, 2.5},
            {std::nullopt, 0, 1},
            {(folder.path() / "b.mp4").string(), 1, 2.5}};
  }
  OutputFor into(const std::string& stem) const {
    return [this, stem](std::string_view extension) -> Result<fs::path> {
      return folder.path() / "clips" / (stem + "." + std::string(extension));
    };
  }
  testing::TempDir folder;
  fs::path ffmpeg = "ffmpeg";
};

TEST_F(RealRender, H264WithChaptersAndDnxhr) {
  std::vector<double> seen;
  auto made = render_pieces({ffmpeg, nullptr, [&](double f) { seen.push_back(f); }}, segments(),
                            {{0, "First = one"}, {3, "Second; two"}},
                            {ClipCodec::h264, ClipQuality::standard}, into("1-1"));
  ASSERT_TRUE(made) << made.error().text();
  EXPECT_EQ(*made, folder.path() / "clips" / "1-1.mp4");
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), 1);
  const auto probed = testing::probe_file(*made);
  const auto video = testing::stream_of(probed, "video");
  EXPECT_EQ(video["codec_name"], "h264");
  EXPECT_EQ(video["width"], 640);
  EXPECT_EQ(video["height"], 360);
  EXPECT_EQ(video["r_frame_rate"], "30/1");
  size_t videos = 0;
  for (const auto& stream : probed["streams"]) videos += stream["codec_type"] == "video";
  EXPECT_EQ(videos, 1u);
  EXPECT_NEAR(seconds_of(video["duration"]), 4.5, 1.0 / 30 + 1e-6);
  // The gap from 2 s to 3 s is black; the pieces around it are not.
  EXPECT_LT(testing::brightest_pixel_at(*made, 2.5), 40);
  EXPECT_GT(testing::brightest_pixel_at(*made, 1.0), 100);
  // Chapters are not in -show_streams; read them with ffprobe's own listing.
  auto chapters = testing::probe_chapters(*made);
  ASSERT_EQ(chapters.size(), 2u);
  EXPECT_EQ(chapters[0]["tags"]["title"], "First = one");
  EXPECT_EQ(chapters[1]["tags"]["title"], "Second; two");
  EXPECT_EQ(chapters[1]["start_time"], "3.000000");
  EXPECT_FALSE(fs::exists(folder.path() / "clips" / ".1-1.mp4.part"));
  EXPECT_FALSE(fs::exists(folder.path() / "clips" / ".1-1.mp4.chapters"));

  auto dnxhr = render_pieces({ffmpeg, nullptr, {}}, segments(), {}, {ClipCodec::dnxhr, ClipQuality::standard},
                             into("1-2"));
  ASSERT_TRUE(dnxhr) << dnxhr.error().text();
  EXPECT_EQ(testing::stream_of(testing::probe_file(*dnxhr), "video")["codec_name"], "dnxhd");

  // A stop: no file at all.
  std::atomic<bool> stop{true};
  auto stopped = render_pieces({ffmpeg, &stop, {}}, segments(), {}, {ClipCodec::h264, ClipQuality::standard},
                               into("1-3"));
  ASSERT_FALSE(stopped);
  EXPECT_TRUE(stopped.error().is_canceled());
  EXPECT_FALSE(fs::exists(folder.path() / "clips" / "1-3.mp4"));
  EXPECT_FALSE(fs::exists(folder.path() / "clips" / ".1-3.mp4.part"));
}

// The grey picture FFmpeg shows of the file at the time, turned upright as
// every player turns it; empty when none could be read.
std::string grey_picture_at(const fs::path& file, double seconds) {
  ToolCommand command("ffmpeg");
  command.args({"-v", "error", "-ss", fixed_decimal(seconds, 3), "-i", file.string(), "-frames:v", "1", "-f",
                "rawvideo", "-pix_fmt", "gray", "-"});
  auto run = run_collected(std::move(command));
  return run && run->status.success() ? run->out : std::string();
}

// A phone records its picture stored sideways with a display matrix that
// turns it upright: the render has the upright shape, not the stored one,
// and shows what a player shows, without bars.
TEST_F(RealRender, ATurnedPictureIsRenderedInTheShapeItIsShown) {
  const fs::path stored = folder.path() / "stored.mp4";
  const fs::path turned = folder.path() / "turned.mp4";
  testing::make_test_video(stored, 3, 320, 180);
  ToolCommand copy("ffmpeg");
  copy.args(
      {"-v", "error", "-i", stored.string(), "-c", "copy", "-metadata:s:v:0", "rotate=90", turned.string()});
  auto copied = run_collected(std::move(copy));
  ASSERT_TRUE(copied && copied->status.success());

  auto made = render_pieces({ffmpeg, nullptr, {}}, {{turned.string(), 0.5, 2.5}, {std::nullopt, 0, 0.5}}, {},
                            {ClipCodec::h264, ClipQuality::standard}, into("phone"));
  ASSERT_TRUE(made) << made.error().text();
  const auto video = testing::stream_of(testing::probe_file(*made), "video");
  EXPECT_EQ(video["width"], 180);
  EXPECT_EQ(video["height"], 320);
  for (const auto& side : video.value("side_data_list", nlohmann::json::array()))
    EXPECT_EQ(side.value("rotation", 0), 0) << "the render's pictures are stored upright";

  const std::string shown = grey_picture_at(turned, 1.5);
  const std::string rendered = grey_picture_at(*made, 1.0);
  ASSERT_EQ(shown.size(), 180u * 320);
  ASSERT_EQ(rendered.size(), shown.size());
  double difference = 0;
  for (std::size_t i = 0; i < shown.size(); ++i)
    difference += std::abs(static_cast<int>(static_cast<unsigned char>(shown[i])) -
                           static_cast<int>(static_cast<unsigned char>(rendered[i])));
  EXPECT_LT(difference / static_cast<double>(shown.size()), 4) << "the same picture, up to the coding";
}

// Anamorphic pictures (a PAL DVD's 720 × 576 with pixels 16:15 wide) are
// shown widened: the render is as wide as it is shown, with square pixels,
// and the pictures after it fill it as they are shown too.
TEST_F(RealRender, AnAnamorphicPictureIsRenderedAsWideAsItIsShown) {
  const fs::path square = folder.path() / "square.mp4";
  const fs::path anamorphic = folder.path() / "anamorphic.mp4";
  testing::make_test_video(square, 3, 720, 576);
  ToolCommand widen("ffmpeg");
  widen.args({"-v", "error", "-i", square.string(), "-c:v", "libx264", "-preset", "veryfast", "-vf",
              "setsar=16/15", "-c:a", "copy", anamorphic.string()});
  auto widened = run_collected(std::move(widen));
  ASSERT_TRUE(widened && widened->status.success());

  auto made =
      render_pieces({ffmpeg, nullptr, {}}, {{anamorphic.string(), 0.5, 1.5}, {anamorphic.string(), 2, 2.5}},
                    {}, {ClipCodec::h264, ClipQuality::standard}, into("dvd"));
  ASSERT_TRUE(made) << made.error().text();
  const auto video = testing::stream_of(testing::probe_file(*made), "video");
  EXPECT_EQ(video["width"], 768);
  EXPECT_EQ(video["height"], 576);
  EXPECT_EQ(video.value("sample_aspect_ratio", "1:1"), "1:1");
  // The picture fills the frame: the square source scaled to the shown shape.
  ToolCommand shown_command("ffmpeg");
  shown_command.args({"-v", "error", "-ss", "1.0", "-i", square.string(), "-frames:v", "1", "-vf",
                      "scale=768:576", "-f", "rawvideo", "-pix_fmt", "gray", "-"});
  auto shown = run_collected(std::move(shown_command));
  ASSERT_TRUE(shown && shown->status.success());
  const std::string rendered = grey_picture_at(*made, 0.5);
  ASSERT_EQ(shown->out.size(), 768u * 576);
  ASSERT_EQ(rendered.size(), shown->out.size());
  double difference = 0;
  for (std::size_t i = 0; i < rendered.size(); ++i)
    difference += std::abs(static_cast<int>(static_cast<unsigned char>(shown->out[i])) -
                           static_cast<int>(static_cast<unsigned char>(rendered[i])));
  EXPECT_LT(difference / static_cast<double>(rendered.size()), 4) << "the same picture, up to the coding";
}

// Pixels 100 times as wide as high (a file's own word for its shape, which
// a player believes) make a 320 × 240 picture 32,000 wide: each encoder gets
// the shown shape fitted within what it takes (libx264 refuses a side over
// 16,384, and HEVC's levels end there too; DNxHR and ProRes take it, the
// MOV file holds it), even sides, the shape kept. A picture smaller than
// DNxHR takes (256 × 120) is enlarged to it, its shape kept.
TEST_F(RealRender, APictureIsFittedWithinWhatItsEncoderTakes) {
  const fs::path square = folder.path() / "square.mp4";
  const fs::path wide = folder.path() / "wide.mp4";
  const fs::path small = folder.path() / "small.mp4";
  testing::make_test_video(square, 2, 320, 240);
  testing::make_test_video(small, 2, 160, 90);
  ToolCommand widen("ffmpeg");
  widen.args({"-v", "error", "-i", square.string(), "-c:v", "libx264", "-preset", "veryfast", "-vf",
              "setsar=100/1", "-c:a", "copy", wide.string()});
  auto widened = run_collected(std::move(widen));
  ASSERT_TRUE(widened && widened->status.success());

  struct Case {
    fs::path file;
    ClipCodec codec;
    int width, height;
  };
  const std::vector<Case> cases{
      {wide, ClipCodec::h264, 16384, 122},  {wide, ClipCodec::h265, 16384, 122},
      {wide, ClipCodec::dnxhr, 32000, 240}, {wide, ClipCodec::prores, 32000, 240},
      {small, ClipCodec::dnxhr, 256, 144},  {small, ClipCodec::h264, 160, 90},
  };
  int made_count = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.file.filename().string() << " as " << static_cast<int>(c.codec));
    auto made = render_pieces({ffmpeg, nullptr, {}}, {{c.file.string(), 0.2, 0.6}}, {},
                              {c.codec, ClipQuality::proxy}, into("fit-" + std::to_string(++made_count)));
    EXPECT_TRUE(made) << made.error().text();
    if (!made) continue;
    const auto video = testing::stream_of(testing::probe_file(*made), "video");
    EXPECT_EQ(video["width"], c.width);
    EXPECT_EQ(video["height"], c.height);
    EXPECT_EQ(video.value("sample_aspect_ratio", "1:1"), "1:1");
  }
}

}  // namespace
}  // namespace wq
