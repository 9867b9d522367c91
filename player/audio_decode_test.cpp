/*
 * Checks the FFmpeg command line the decoder is given and the time-stamped chunks its output is
 * cut into. The string tests start no process; the others call start_audio_decoder with ffmpeg, a
 * script in its place or a path that doesn't exist, and most drain the channel through all_chunks
 * until the decoder ends. The last test reads nothing and instead looks for the child process and
 * the reader thread once the decoder is destroyed.
 */
#include "player/audio_decode.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/media/ffmpeg_guards.h"
#include "core/media/testing/media_fixtures.h"
#include "core/testing/proc_scan.h"
#include "core/testing/scoped_env.h"
#include "player/testing/coded_media.h"

namespace wq {
namespace {

using namespace std::chrono_literals;

// Answers an empty string both for an absent flag and for one with nothing after it, so a case
// that expects "" for "-ss" checks that no seek was passed.
std::string value_after(const std::vector<std::string>& arguments, const std::string& flag) {
  const auto at = std::find(arguments.begin(), arguments.end(), flag);
  return at == arguments.end() || at + 1 == arguments.end() ? std::string() : *(at + 1);
}

// A speed of 0.1 doubles to 0.2, 0.4 and 0.8, which gives three halvings and a last filter of 0.8.
// 0.5 isn't below the limit, so it stays a single filter.
TEST(TempoFilter, HalvesBelowOneHalfThenTheRest) {
  const std::vector<std::pair<double, std::string>> cases{
      {2, "atempo=2"},
      {1.25, "atempo=1.25"},
      {0.75, "atempo=0.75"},
      {0.5, "atempo=0.5"},
      {4, "atempo=4"},
      {0.25, "atempo=0.5,atempo=0.5"},
      {0.3, "atempo=0.5,atempo=0.6"},
      {0.1, "atempo=0.5,atempo=0.5,atempo=0.5,atempo=0.8"},
  };
  for (const auto& [speed, chain] : cases) EXPECT_EQ(tempo_filter(speed), chain) << speed;
}

TEST(AudioDecoderArguments, AreExact) {
  // The order counts as well as the content: FFmpeg applies options to the file named after them,
  // so "-ss" must stand before "-i" and the output options after it.
  const std::vector<std::string> expected{
      "-format_whitelist",
      std::string(MEDIA_CONTAINERS),
      "-codec_whitelist",
      std::string(AUDIO_DECODERS) + "," + std::string(VIDEO_DECODERS),
      "-protocol_whitelist",
      "file",
      "-hide_banner",
      "-nostdin",
      "-loglevel",
      "error",
      "-noautorotate",
      "-ss",
      "12.500000",
      "-i",
      "/media/a.mkv",
      "-map",
      "0:a:0",
      "-f",
      "s16le",
      "-ac",
      "2",
      "-ar",
      "48000",
      "-af",
      "aresample=48000:async=1:first_pts=0",
      "pipe:1",
  };
  EXPECT_EQ(audio_decoder_arguments("/media/a.mkv", 12.5, 48000, 1), expected)
      << "speed 1 has no tempo change";

  struct Case {
    const char* source;
    double start;
    double speed;
    const char* seek;
    const char* filter;
  };
  // first_pts is the distance from the seek to the wanted start in output samples: for the
  // transport stream (12 - 7) × 44100 = 220500, and without a seek 0.5 × 44100 = 22050.
  const std::vector<Case> cases{
      // Within its first second a file is read from its start without a seek.
      {"/media/a.mkv", -0.2, 1, "", "aresample=44100:async=1:first_pts=0"},
      {"/media/a.mkv", NAN, 1, "", "aresample=44100:async=1:first_pts=0"},
      {"/media/a.flv", 0.5, 2, "", "aresample=44100:async=1:first_pts=22050,atempo=2"},
      {"/media/a.flv", 1, 1, "1.000000", "aresample=44100:async=1:first_pts=0"},
      {"/media/a.mkv", 3, 0.25, "3.000000", "aresample=44100:async=1:first_pts=0,atempo=0.5,atempo=0.5"},
      {"/media/a.mkv", 3, 0.75, "3.000000", "aresample=44100:async=1:first_pts=0,atempo=0.75"},
      {"/media/a.mkv", 3, 4, "3.000000", "aresample=44100:async=1:first_pts=0,atempo=4"},
      // A transport stream is read from 5 s earlier, from its start without a seek.
      {"/media/a.ts", 12, 1, "7.000000", "aresample=44100:async=1:first_pts=220500"},
      {"/media/a.ts", 3, 2, "", "aresample=44100:async=1:first_pts=132300,atempo=2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.source << " from " << c.start << " at " << c.speed);
    const auto arguments = audio_decoder_arguments(c.source, c.start, 44100, c.speed);
    EXPECT_EQ(value_after(arguments, "-ss"), c.seek);
    EXPECT_EQ(value_after(arguments, "-af"), c.filter);
    EXPECT_EQ(value_after(arguments, "-ar"), "44100");
    EXPECT_EQ(arguments.back(), "pipe:1");
  }
  // Index 5 is the value of "-protocol_whitelist", as in the exact list above; a source given as
  // an http URL gets the network protocols in place of "file".
  const auto loopback = audio_decoder_arguments("http://127.0.0.1:8123/token/footage/k", 0, 48000, 1);
  EXPECT_EQ(loopback[5], "http,tcp");
}

// Every chunk of a decoder, until it ends.
std::vector<AudioChunk> all_chunks(AudioDecoder& decoder) {
  std::vector<AudioChunk> chunks;
  // The 20 s bound each wait for one chunk, not the whole run. A timeout ends the loop like the
  // end of the stream does, with the chunks received so far.
  std::optional<AudioChunk> chunk;
  while (decoder.receive_for(chunk, 20s) == ReceiveStatus::value) chunks.push_back(std::move(*chunk));
  return chunks;
}

TEST(AudioDecoder, ChunksFollowEachOtherFromTheStartTime) {
  testing::TempDir dir;
  const auto file = testing::make_media(dir / "tone.flac", {"-f", "lavfi", "-i", "sine=f=1000:r=44100:d=6"});
  struct Case {
    double start;
    double speed;
    double first_time;  // where FFmpeg really starts
    double seconds;     // of output
  };
  // The expected output length is what is left of the 6 s tone divided by the speed: (6 - 2) / 2 =
  // 2 s and (6 - 4.5) / 1 = 1.5 s.
  for (const Case& c : {Case{2.0, 2.0, 2.0, 2.0}, Case{4.5, 1.0, 4.5, 1.5}, Case{-0.2, 1.0, 0.0, 6.0}}) {
    SCOPED_TRACE(::testing::Message() << "from " << c.start << " at speed " << c.speed);
    auto decoder = start_audio_decoder("ffmpeg", file, c.start, 48000, c.speed);
    ASSERT_TRUE(decoder) << decoder.error().text();
    const auto chunks = all_chunks(*decoder);
    ASSERT_GT(chunks.size(), 3u);
    std::uint64_t frames = 0;
    for (std::size_t index = 0; index < chunks.size(); ++index) {
      const AudioChunk& chunk = chunks[index];
      ASSERT_EQ(chunk.samples.size() % 2, 0u);
      // Only the last chunk may be short, because the reader waits for a full chunk until the pipe
      // ends.
      if (index + 1 < chunks.size()) {
        ASSERT_EQ(chunk.samples.size(), 2 * AUDIO_CHUNK_FRAMES) << index;
      }
      // Times count in the file, not in the output: at speed 2 a full chunk moves the stamp by
      // 1024 / 48000 × 2, about 0.0427 s.
      EXPECT_NEAR(chunk.time, c.first_time + static_cast<double>(frames) / 48000 * c.speed, 1e-9) << index;
      frames += chunk.samples.size() / 2;
    }
    EXPECT_EQ(chunks[0].time, c.first_time);
    // The tempo filter may add a few milliseconds at the end.
    EXPECT_NEAR(static_cast<double>(frames) / 48000, c.seconds, 0.01);
  }
}

TEST(AudioDecoder, APartialLastFrameIsDroppedAndTheDecoderEnds) {
  testing::TempDir dir;
  // A stand-in for FFmpeg that writes one and a half frames.
  testing::write_file(dir / "ffmpeg", "#!/bin/sh\nprintf 'ABCDEF'\n", true);
  auto decoder = start_audio_decoder(dir / "ffmpeg", dir / "a.mp4", 1.0, 48000, 1);
  ASSERT_TRUE(decoder);
  const auto chunks = all_chunks(*decoder);
  ASSERT_EQ(chunks.size(), 1u);
  // Of the six bytes the first four make one frame. The samples are little-endian, so 'A' (0x41)
  // is the low byte and 'B' (0x42) the high one: 0x4241.
  EXPECT_EQ(chunks[0].samples, (std::vector<std::int16_t>{0x4241, 0x4443}));
  EXPECT_EQ(chunks[0].time, 1.0);
}

TEST(AudioDecoder, AFileWithoutSoundEndsAtOnce) {
  testing::TempDir dir;
  const auto file = testing::make_coded_video(dir / "a.mp4", {.seconds = 1});
  auto decoder = start_audio_decoder("ffmpeg", file, 0, 48000, 1);
  // Starting succeeds because the child does run; that there is no sound stream shows only as a
  // pipe that ends without a frame.
  ASSERT_TRUE(decoder);
  EXPECT_TRUE(all_chunks(*decoder).empty());
}

TEST(AudioDecoder, AProgramThatCantStartNamesIt) {
  // The error text shortens the home directory to "~", so HOME is set to make the expected path
  // the same on every machine.
  testing::ScopedEnv home("HOME", "/nowhere");
  auto decoder = start_audio_decoder("/nowhere/bin/ffmpeg", "/media/a.mp4", 0, 48000, 1);
  ASSERT_FALSE(decoder);
  EXPECT_TRUE(decoder.error().text().starts_with("run ~/bin/ffmpeg: ")) << decoder.error().text();
}

TEST(AudioDecoder, DroppingItWhileFFmpegWaitsOnAFullPipeReturnsAtOnce) {
  testing::TempDir dir;
  // 60 s at 48000 frames of 4 bytes is about 11.5 MB, far more than the pipe and four waiting
  // chunks hold, so FFmpeg can't finish by itself before the drop.
  const auto file = testing::make_media(dir / "tone.flac", {"-f", "lavfi", "-i", "sine=d=60"});
  const int threads_before = testing::threads_named("decode");
  pid_t pid = 0;
  {
    auto decoder = start_audio_decoder("ffmpeg", file, 0, 48000, 1);
    ASSERT_TRUE(decoder);
    // Kept outside the block, since the decoder is gone when the process is looked for.
    pid = decoder->pid();
    // Nobody reads: the reader fills the channel, FFmpeg the pipe.
    ASSERT_TRUE(testing::eventually([&] { return testing::threads_named("decode") == threads_before + 1; }));
    EXPECT_TRUE(testing::process_alive(pid));
  }
  // Checked without waiting: the child must have ended by the time the destructor returns, while
  // the thread below is given a moment to disappear.
  EXPECT_FALSE(testing::process_alive(pid));
  EXPECT_TRUE(
      testing::eventually([&] { return testing::threads_named("decode") == threads_before; }));
  EXPECT_TRUE(testing::live_children().empty());
}

}  // namespace
}  // namespace wq
