/*
 * Checks the list parser on literal text, then the probe and its cache against shell scripts that
 * pose as FFmpeg and log each run beside themselves. Counting those log lines shows whether an
 * answer came from the cache or from a new run. The last test steers which FFmpeg is found by
 * changing a bin folder and PATH.
 */
#include "core/tools/encoder_probe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "core/renders/clip_encoders.h"
#include "core/testing/scoped_env.h"

namespace wq {
namespace {

using Names = std::set<std::string>;

// The legend line above the rule has two words yet gives no name, and "lonely" is dropped for
// having just one. Text without a rule is none, while a bare rule is an empty set.
TEST(EncoderList, TakesSecondWordsAfterTheRule) {
  EXPECT_EQ(parse_encoder_list("Encoders:\n V..... = Video\n ------\n V....D libx264   H.264 / AVC\n"
                               " A....D aac  AAC (Advanced Audio Coding)\n lonely\n\n"),
            (Names{"libx264", "aac"}));
  EXPECT_EQ(parse_encoder_list("ffmpeg version 6.0\n V....D libx264 H.264\n"), std::nullopt);
  EXPECT_EQ(parse_encoder_list("------"), Names{});
}

// An FFmpeg stand-in whose encoder list is `encoders`, counting its runs.
void write_fake_ffmpeg(const std::filesystem::path& path, const std::string& encoders,
                       const std::string& before = "") {
  // "$0.runs" is the script's own path plus ".runs". The run is logged before the arguments are
  // checked, so a call with wrong arguments counts too.
  std::string script = "#!/bin/sh\n" + before + "echo run >> \"$0.runs\"\n";
  script += "test \"$1 $2\" = '-hide_banner -encoders' || exit 3\n";
  script += "echo 'Encoders:'\necho ' ------'\n";
  script += "for e in " + encoders + "; do echo \" V....D $e  words\"; done\n";
  testing::write_file(path, script, true);
}

// No log file means the script never got as far as logging, hence 0.
int runs_of(const std::filesystem::path& path) {
  std::error_code ignored;
  if (!std::filesystem::exists(path.string() + ".runs", ignored)) return 0;
  const std::string text = testing::read_file(path.string() + ".runs");
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

TEST(EncoderProbe, KeepsTheAnswerUntilTheFileChanges) {
  testing::TempDir folder;
  const auto ffmpeg = folder / "ffmpeg";
  write_fake_ffmpeg(ffmpeg, "libx264 aac");
  auto first = probe_encoders(ffmpeg);
  ASSERT_TRUE(first);
  EXPECT_EQ(**first, (Names{"libx264", "aac"}));
  auto second = probe_encoders(ffmpeg);
  // Equal pointers, not just equal names: the cached set itself is shared.
  EXPECT_EQ(second->get(), first->get());
  EXPECT_EQ(runs_of(ffmpeg), 1);

  // The longer list makes the script 8 bytes bigger, so the change shows in its size even if the
  // modification time were the same.
  write_fake_ffmpeg(ffmpeg, "libx264 aac libx265");
  EXPECT_EQ(**probe_encoders(ffmpeg), (Names{"libx264", "aac", "libx265"}));
  EXPECT_EQ(runs_of(ffmpeg), 2);

  EXPECT_EQ(probe_encoders(folder / "absent"), std::nullopt);
  // Prints a valid rule but exits 1, so the exit status alone must make the probe fail.
  testing::write_file(folder / "failing", "#!/bin/sh\necho ' ------'\nexit 1\n", true);
  EXPECT_EQ(probe_encoders(folder / "failing"), std::nullopt);
}

// The script sleeps 30 seconds, so finishing in under 20 shows the probe didn't wait for it; the
// gap above the 300 ms limit leaves room for a slow machine.
TEST(EncoderProbe, AHangingFfmpegIsKilled) {
  testing::TempDir folder;
  write_fake_ffmpeg(folder / "ffmpeg", "libx264", "sleep 30\n");
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(probe_encoders(folder / "ffmpeg", std::chrono::milliseconds(300)), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
}

class MissingClipCodecsTest : public ::testing::Test {
 protected:
  std::string missing() { return missing_clip_codecs_json(find_missing_clip_codecs(bin.path())).dump(); }
  testing::TempDir bin;
  testing::TempDir path_dir;
};

TEST_F(MissingClipCodecsTest, NamesWhatTheFfmpegInUseCantExport) {
  {
    // Hides the machine's own FFmpeg until the block ends. The scripts still run, since they name
    // /bin/sh in full and use only shell built-ins.
    testing::ScopedEnv path("PATH", path_dir.path().string());
    EXPECT_EQ(missing(), R"({"missing":[],"own":true})") << "no FFmpeg anywhere";
    testing::write_file(path_dir / "ffmpeg", "#!/bin/sh\nexit 1\n", true);
    EXPECT_EQ(missing(), R"({"missing":[],"own":false})") << "a probe that fails knows nothing";
    // The bin copy now wins over the failing one on PATH, and its list lacks only prores.
    write_fake_ffmpeg(bin / "ffmpeg", "libx264 libx265 aac dnxhd pcm_s16le");
    EXPECT_EQ(missing(), R"({"missing":["prores"],"own":true})");
  }
  // Debian's own FFmpeg has every encoder an export uses.
  std::filesystem::remove(bin / "ffmpeg");
  // PATH is restored here, so this needs an FFmpeg installed on the machine; with none found,
  // "own" would be true as in the first case.
  EXPECT_EQ(missing(), R"({"missing":[],"own":false})");
}

}  // namespace
}  // namespace wq
