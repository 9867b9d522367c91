/*
 * Checks the guards placed in front of an FFmpeg input, first as plain values and argument lists,
 * then by running the real tool. The first two tests start no process. The last one makes a tone,
 * reads it through the guards, and then expects two lists naming that tone and a FLAC copy of it
 * to be refused, judging each run by success alone.
 */
#include "core/media/ffmpeg_guards.h"

#include <gtest/gtest.h>

#include "core/process/run_tool.h"
#include "core/testing/scoped_env.h"

namespace wq {
namespace {

TEST(FfmpegGuardsTest, OnlyOurLoopbackServerGetsTheNetwork) {
  struct Case {
    std::string_view input;
    std::string_view protocols;
  } cases[] = {
      {"http://127.0.0.1:8123/media/5", "http,tcp"},
      {"http://127.0.0.1:", "http,tcp"},
      {"https://127.0.0.1:8123/media/5", "file"},
      {"http://localhost:8123/media/5", "file"},
      {"http://127.0.0.1/media/5", "file"},
      {"http://127.0.0.10:80/", "file"},
      {"HTTP://127.0.0.1:8123/", "file"},
      {"http://127.0.0.1", "file"},
      {"/home/me/http://127.0.0.1:1/x.mp4", "file"},
      {"", "file"},
  };
  for (const auto& c : cases) EXPECT_EQ(input_protocols(c.input), c.protocols) << c.input;
}

TEST(FfmpegGuardsTest, GuardsComeInOrderBeforeTheInput) {
  ToolCommand command("ffmpeg");
  // The guards are added to the command handed in, and the same command comes back for the next
  // .arg. They have to stand before -i, because FFmpeg applies options to the next file named.
  ffmpeg_input_guards(command.arg("-hide_banner"), AUDIO_DECODERS, "a.wav").arg("-i").arg("a.wav");
  const std::vector<std::string> expected = {"-hide_banner",
                                             "-format_whitelist",
                                             std::string(MEDIA_CONTAINERS),
                                             "-codec_whitelist",
                                             std::string(AUDIO_DECODERS),
                                             "-protocol_whitelist",
                                             "file",
                                             "-i",
                                             "a.wav"};
  EXPECT_EQ(command.arguments(), expected);
}

// Runs the real FFmpeg through the guards on an input, decoding it to nothing.
bool ffmpeg_reads(const std::filesystem::path& input, std::string_view decoders) {
  ToolCommand command = tool_command("ffmpeg");
  command.arg("-hide_banner").arg("-nostdin");
  ffmpeg_input_guards(command, decoders, input.string());
  command.arg("-i").arg(input.string()).arg("-f").arg("null").arg("-");
  auto run = run_tool(std::move(command));
  // A tool that didn't start and one that exited with an error both give false, so a refusal means
  // something only after the WAV has been read with success.
  return run && run->success();
}

TEST(FfmpegGuardsTest, RealFfmpegReadsMediaButNotListsOfOtherFiles) {
  testing::TempDir temp;
  const auto wav = temp / "tone.wav";
  auto made = run_tool(tool_command("ffmpeg").args(
      {"-hide_banner", "-nostdin", "-f", "lavfi", "-i", "sine=frequency=440:duration=1", wav.string()}));
  ASSERT_TRUE(made && made->success());
  EXPECT_TRUE(ffmpeg_reads(wav, AUDIO_DECODERS));

  // A concat list or a playlist would make FFmpeg open whatever files it names.
  testing::write_file(temp / "list.txt", "ffconcat version 1.0\nfile '" + wav.string() + "'\n");
  // The list names the very WAV that was just read, so it is the list that is refused and not its
  // target.
  EXPECT_FALSE(ffmpeg_reads(temp / "list.txt", AUDIO_DECODERS));
  testing::write_file(temp / "list.m3u8", "#EXTM3U\n#EXTINF:1,\n" + wav.string() + "\n#EXT-X-ENDLIST\n");
  EXPECT_FALSE(ffmpeg_reads(temp / "list.m3u8", AUDIO_DECODERS));

  // A decoder outside the caller's list is refused.
  const auto flac = temp / "tone.flac";
  made =
      run_tool(tool_command("ffmpeg").args({"-hide_banner", "-nostdin", "-i", wav.string(), flac.string()}));
  ASSERT_TRUE(made && made->success());
  EXPECT_FALSE(ffmpeg_reads(flac, "pcm_s16le"));
}

}  // namespace
}  // namespace wq
