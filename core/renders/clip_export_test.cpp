// The export encoding the settings choose, each codec's FFmpeg arguments and
// extension, and the refusal of an encoding the FFmpeg in use can't make,
// checked against a stand-in FFmpeg with a trimmed encoder list.

#include "core/renders/clip_export.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "core/clips/testing/clip_media.h"
#include "core/settings/settings.h"
#include "core/testing/scoped_env.h"

namespace wq {
namespace {

using Args = std::vector<std::string>;

// Gives an empty string when the flag is missing or last, so a lost argument shows up as a failed
// comparison and not as a read past the end.
std::string value_after(const Args& args, const std::string& flag) {
  const auto found = std::ranges::find(args, flag);
  return found != args.end() && found + 1 != args.end() ? *(found + 1) : "";
}

// Covers the codec and quality fallbacks, first on records built in memory and then through a
// settings file.
TEST(ClipExport, TheSettingsChooseCodecAndQuality) {
  struct Case {
    ClipFormat format;
    std::optional<ClipCodec> codec;
    std::optional<ClipQuality> quality;
    ClipEncoding expected;
  };
  // The format matters only while no codec is set: mov alone becomes dnxhr, but mov with h264
  // stays h264 and mp4 with dnxhr stays dnxhr. A set quality is kept as it is; an unset one
  // follows the settled codec, proxy for dnxhr and standard for the others.
  const Case cases[] = {
      {ClipFormat::mov, std::nullopt, std::nullopt, {ClipCodec::dnxhr, ClipQuality::proxy}},
      {ClipFormat::mp4, std::nullopt, std::nullopt, {ClipCodec::h264, ClipQuality::standard}},
      {ClipFormat::mov, ClipCodec::h264, std::nullopt, {ClipCodec::h264, ClipQuality::standard}},
      {ClipFormat::mp4, ClipCodec::dnxhr, ClipQuality::high, {ClipCodec::dnxhr, ClipQuality::high}},
      {ClipFormat::mov, ClipCodec::prores, std::nullopt, {ClipCodec::prores, ClipQuality::standard}},
      {ClipFormat::mp4, ClipCodec::h265, ClipQuality::proxy, {ClipCodec::h265, ClipQuality::proxy}},
  };
  for (const Case& each : cases) {
    Settings settings;
    settings.clip_format = each.format;
    settings.clip_codec = each.codec;
    settings.clip_quality = each.quality;
    EXPECT_EQ(clip_encoding_of(settings), each.expected);
    // The file's reading settles the same record the same way.
    EXPECT_EQ(clip_encoding_of(normalize_settings(settings)), each.expected);
  }
  testing::TempDir folder;
  // The folder is still empty here, so the result comes from the defaults used when there is no
  // file.
  EXPECT_EQ(clip_encoding_setting(folder / "settings.json"), (ClipEncoding{ClipCodec::h264, ClipQuality::standard}));
  // Only the format is given, so codec and quality both have to come from the fallbacks. It also
  // shows that the file is read anew, as the same path gave h264 just before.
  testing::write_file(folder / "settings.json", R"({"clip_format":"mov"})");
  EXPECT_EQ(clip_encoding_setting(folder / "settings.json"), (ClipEncoding{ClipCodec::dnxhr, ClipQuality::proxy}));
}

// Compares whole argument lists, order included, because FFmpeg takes each value from the place
// right after its flag. The lists are spelled out here instead of being built by the code under
// test.
TEST(ClipExport, ArgumentsAndExtensionOfEachCodec) {
  const Args common = {"-map_metadata", "-1", "-map_chapters", "-1"};
  auto with_common = [&](Args rest) {
    Args all = common;
    all.insert(all.end(), rest.begin(), rest.end());
    return all;
  };
  const Args mp4_sound = {"-c:a", "aac", "-b:a", "192k", "-movflags", "+faststart", "-f", "mp4"};
  // The expected order is the common arguments, then video, then sound and container.
  auto then_mp4 = [&](Args video) {
    video.insert(video.end(), mp4_sound.begin(), mp4_sound.end());
    return with_common(video);
  };
  const std::string keys = "expr:gte(t,n_forced*1)";
  EXPECT_EQ(clip_export_args(ClipQuality::high, ClipCodec::h264, true),
            then_mp4({"-c:v", "libx264", "-preset", "veryfast", "-crf", "14", "-pix_fmt", "yuv420p",
                      "-force_key_frames", keys}));
  EXPECT_EQ(clip_export_args(ClipQuality::proxy, ClipCodec::h265, true),
            then_mp4({"-c:v", "libx265", "-preset", "fast", "-crf", "26", "-pix_fmt", "yuv420p", "-tag:v", "hvc1",
                      "-x265-params", "log-level=error", "-force_key_frames", keys}));
  EXPECT_EQ(clip_export_args(ClipQuality::standard, ClipCodec::dnxhr, true),
            with_common({"-c:v", "dnxhd", "-profile:v", "dnxhr_sq", "-pix_fmt", "yuv422p", "-c:a", "pcm_s16le",
                         "-f", "mov"}));
  EXPECT_EQ(clip_export_args(ClipQuality::high, ClipCodec::prores, true),
            with_common({"-c:v", "prores_ks", "-profile:v", "3", "-pix_fmt", "yuv422p10le", "-c:a", "pcm_s16le",
                         "-f", "mov"}));
  // The quality picks the number, for every codec.
  const std::pair<ClipCodec, std::array<const char*, 3>> picked[] = {{ClipCodec::h264, {"23", "18", "14"}},
                                                                    {ClipCodec::h265, {"26", "22", "18"}},
                                                                    {ClipCodec::dnxhr, {"dnxhr_lb", "dnxhr_sq", "dnxhr_hq"}},
                                                                    {ClipCodec::prores, {"0", "1", "3"}}};
  // The quality's numeric value is the index into `values`, so the enumerators must run proxy,
  // standard, high from 0. For H.265 at high that is index 2, "18".
  for (const auto& [codec, values] : picked)
    for (ClipQuality quality : {ClipQuality::proxy, ClipQuality::standard, ClipQuality::high})
      EXPECT_EQ(value_after(clip_export_args(quality, codec, true), is_mov_codec(codec) ? "-profile:v" : "-crf"),
                values[static_cast<int>(quality)]);

  // Without video the quality changes nothing.
  for (ClipQuality quality : {ClipQuality::proxy, ClipQuality::high}) {
    EXPECT_EQ(clip_export_args(quality, ClipCodec::prores, false), with_common({"-c:a", "pcm_s16le", "-f", "wav"}));
    // The sound arguments of an MP4 are the same with and without video, so one list serves both
    // checks.
    EXPECT_EQ(clip_export_args(quality, ClipCodec::h265, false), with_common(mp4_sound));
  }

  // For each codec, the extension with video and then the one for sound alone.
  const std::tuple<ClipCodec, const char*, const char*> extensions[] = {{ClipCodec::h264, "mp4", "m4a"},
                                                                       {ClipCodec::h265, "mp4", "m4a"},
                                                                       {ClipCodec::dnxhr, "mov", "wav"},
                                                                       {ClipCodec::prores, "mov", "wav"}};
  for (const auto& [codec, video, sound] : extensions) {
    EXPECT_EQ(export_file_extension(codec, true), video);
    EXPECT_EQ(export_file_extension(codec, false), sound);
  }
}

TEST(ClipExport, AMissingEncoderIsTheVideoOneOnlyWithVideo) {
  // Everything the four codecs need except libx265, so only H.265 with video can fail; its sound
  // needs just aac, which is there.
  const std::set<std::string> no_x265 = {"libx264", "aac", "dnxhd", "prores_ks", "pcm_s16le"};
  EXPECT_TRUE(lacks_clip_encoder(no_x265, ClipCodec::h265, true));
  EXPECT_FALSE(lacks_clip_encoder(no_x265, ClipCodec::h265, false));
  EXPECT_FALSE(lacks_clip_encoder(no_x265, ClipCodec::h264, true));
  // The reverse: the video encoder is present, but sound alone asks for aac, which this set lacks.
  EXPECT_TRUE(lacks_clip_encoder({"libx265"}, ClipCodec::h265, false));
}

// Runs the check against stub programs, once inside the bin folder and once outside it, since the
// message depends on where the FFmpeg lies.
TEST(ClipExport, AnFfmpegWithoutTheEncodersIsRefusedByWhoseItIs) {
  testing::TempDir root;
  const auto bin = root / "bin";
  // Has the sound encoder of ProRes but not prores_ks, so the same encoding is refused with video
  // and passes without it.
  testing::place_stub_ffmpeg(bin, {"libx264", "aac", "pcm_s16le"});
  const auto own = bin / "ffmpeg";
  const ClipEncoding prores{ClipCodec::prores, ClipQuality::standard};
  auto refused = clip_format_problem(bin, own, prores, true);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "Wrenquill's ffmpeg can't make MOV ProRes. Pick another format in Settings › Encoding.");
  // Sound alone needs only pcm_s16le.
  EXPECT_EQ(clip_format_problem(bin, own, prores, false), prores);

  testing::TempDir elsewhere;
  // libx264 is listed here, so the refusal comes from the missing aac. The message still names the
  // format as a whole, not the encoder that is absent.
  testing::place_stub_ffmpeg(elsewhere.path(), {"libx264"});
  // `bin` still holds a stub with both encoders H.264 needs. The refusal shows that the FFmpeg
  // passed in is the one probed, and that `bin` serves only to tell whose it is.
  refused = clip_format_problem(bin, elsewhere / "ffmpeg", {ClipCodec::h264, ClipQuality::high}, true);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "Your system's ffmpeg can't make MP4 H.264. Pick another format in Settings › Encoding.");

  // A probe that fails never stands in the way.
  testing::write_file(elsewhere / "broken", "#!/bin/sh\nexit 1\n", true);
  // This program exits with 1 and lists nothing, so ProRes passes here although the stub in `bin`
  // was refused for it.
  EXPECT_EQ(clip_format_problem(bin, elsewhere / "broken", prores, true), prores);
}

}  // namespace
}  // namespace wq
