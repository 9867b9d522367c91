// The player's probe of a media file with the real FFmpeg: one run, and
// whether a seek of the file's sound can land on its picture's first key
// frame, which tells the sound whether to look for that frame.

#include "player/media_probe.h"

#include <gtest/gtest.h>

#include "core/media/testing/media_fixtures.h"
#include "core/testing/scoped_env.h"
#include "player/testing/coded_media.h"
#include "player/testing/noted_ffmpeg.h"

namespace wq {
namespace {

// FFmpeg's seek to a time before a picture's first key frame lands on that
// frame for every stream of a Matroska (and WebM) file and of an MPEG-TS
// file; in MP4 and MOV it does when the picture begins with frames that
// aren't key frames; AVI and FLV read on from the file's start. Only where
// it can land there, with a picture and sound, is the flag set; and the
// probe is one FFmpeg run, the listing of the picture's packets left to the
// sound that needs it.
TEST(ProbePlayable, IsOneRunAndTellsWhereASeekCanLoseTheSound) {
  testing::TempDir dir;
  const auto ffmpeg = testing::noted_ffmpeg(dir / "bin");
  using testing::LateStream;
  const auto webm = testing::make_media(
      dir / "late.webm",
      {"-itsoffset", "2",     "-f",   "lavfi",      "-i",        "testsrc2=s=160x90:r=30:d=4",
       "-f",         "lavfi", "-i",   "sine=d=4",   "-map",      "0:v",
       "-map",       "1:a",   "-c:v", "libvpx-vp9", "-deadline", "realtime",
       "-b:v",       "100k",  "-c:a", "libopus"});
  const auto sound_only = testing::make_media(dir / "tone.m4a", {"-f", "lavfi", "-i", "sine=d=2"});
  const auto mkv = testing::make_late_stream_media(dir / "late.mkv", LateStream::picture, 2);
  const auto silent = testing::make_media(dir / "silent.mkv", {"-i", mkv.string(), "-an", "-c", "copy"});
  struct Case {
    std::filesystem::path file;
    bool lands_on_key;
  };
  const std::vector<Case> cases{
      {mkv, true},
      {webm, true},
      {testing::make_late_stream_media(dir / "late.mp4", LateStream::picture, 2), true},
      {testing::make_late_stream_media(dir / "late.mov", LateStream::picture, 2), true},
      {testing::make_late_stream_media(dir / "late.ts", LateStream::picture, 2), true},
      {testing::make_late_stream_media(dir / "late.avi", LateStream::picture, 2), false},
      {testing::make_late_stream_media(dir / "late.flv", LateStream::picture, 2), false},
      {silent, false},  // no sound to lose
      {sound_only, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.filename().string());
    const std::size_t before = testing::noted_runs(dir / "bin").size();
    const auto probed = probe_playable(ffmpeg, c.file);
    ASSERT_TRUE(probed) << probed.error().text();
    EXPECT_EQ(testing::noted_runs(dir / "bin").size(), before + 1);
    EXPECT_EQ(probed->seek_lands_on_key, c.lands_on_key);
  }
}

}  // namespace
}  // namespace wq
