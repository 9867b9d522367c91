/*
 * Checks the yt-dlp command builders by the exact arguments they give, and the search for media
 * files by small files in temporary folders. No yt-dlp is run: partial and finished downloads are
 * imitated by files with fitting names, whose lengths matter where sizes are summed or compared.
 * The last test judges addresses by the Kick domain of the default endpoints.
 */
#include "core/fetch/ytdlp_command.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/library_files/media_files.h"
#include "core/net/endpoints.h"
#include "core/testing/scoped_env.h"

namespace wq {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

TEST(YtdlpCommand, BaseCommandCarriesTheRuntime) {
  const ToolCommand plain = ytdlp_command(YtDlpTool{"/opt/yt-dlp", std::nullopt});
  EXPECT_EQ(plain.arguments(), (std::vector<std::string>{"--ignore-config", "--no-plugin-dirs"}));
  EXPECT_EQ(plain.env_changes().at("PYTHONIOENCODING"), "utf-8");
  EXPECT_EQ(plain.env_changes().at("PYTHONUTF8"), "1");
  // The runtime's kind and path form a single argument joined by a colon, and the extractor choice
  // comes after everything the base command adds.
  const ToolCommand with_deno =
      ytdlp_command_no_generic(YtDlpTool{"/opt/yt-dlp", JsRuntime{"deno", "/opt/deno"}});
  EXPECT_EQ(with_deno.arguments(),
            (std::vector<std::string>{"--ignore-config", "--no-plugin-dirs", "--js-runtimes",
                                      "deno:/opt/deno", "--use-extractors", "default,-generic"}));
}

TEST(YtdlpCommand, FfmpegOutputArguments) {
  EXPECT_TRUE(ffmpeg_output_args(false, false, false).empty());
  EXPECT_EQ(ffmpeg_output_args(false, true, true),
            (std::vector<std::string>{"--downloader-args", "ffmpeg_o:-f matroska -vn"}));
  EXPECT_EQ(ffmpeg_output_args(true, true, true),
            (std::vector<std::string>{"--downloader-args", "ffmpeg_o:-ss 0 -f matroska -vn"}));
  EXPECT_EQ(ffmpeg_output_args(true, true, false),
            (std::vector<std::string>{"--downloader-args", "ffmpeg_o:-ss 0 -f matroska"}));
}

// Sorted, because a folder lists its files in no fixed order; the sizes are dropped, as the test
// compares their sum separately.
std::vector<std::string> names(const std::vector<std::pair<fs::path, std::uint64_t>>& files) {
  std::vector<std::string> out;
  for (const auto& [path, size] : files) out.push_back(path.filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// A file belongs to the stem "v" when a dot follows it, which leaves out "vx.part". The folder and
// the symbolic link have fitting names but aren't counted.
TEST(YtdlpCommand, PartFilesBelongToTheStem) {
  TempDir dir;
  write_file(dir / "v.f137.mp4.part", std::string(10, 'x'));
  write_file(dir / "v.part-Frag12.part", std::string(5, 'x'));
  write_file(dir / "v.part", std::string(1, 'x'));
  write_file(dir / "vx.part", "x");
  write_file(dir / "v.mp4", "x");
  fs::create_directory(dir / "v.dir.part");
  fs::create_symlink(dir / "v.part", dir / "v.link.part");
  EXPECT_EQ(names(part_files(dir / "v")),
            (std::vector<std::string>{"v.f137.mp4.part", "v.part", "v.part-Frag12.part"}));
  // 10 + 5 + 1 bytes; following the link would count the last file twice.
  EXPECT_EQ(part_bytes(dir / "v"), 16u);
  // A folder that doesn't exist gives an empty list and no exception.
  EXPECT_TRUE(part_files(dir / "missing" / "v").empty());
}

// Each step adds or rewrites a file and asks again, so the order of the steps matters.
TEST(YtdlpCommand, VodMediaIsTheLargestPartialDownloadWorkFolderWinningTies) {
  TempDir temp;
  const fs::path root = temp.path();
  fs::create_directories(root / "media");
  fs::create_directories(root / "work");
  EXPECT_EQ(find_vod_media(root, 42), std::nullopt);
  write_file(root / "media" / "42.mp4.part", std::string(10, 'x'));
  // The largest file of all, but it belongs to VOD 420; matching by the bare prefix "42" would
  // pick it.
  write_file(root / "media" / "420.mp4.part", std::string(50, 'x'));
  EXPECT_EQ(find_vod_media(root, 42), root / "media" / "42.mp4.part");
  write_file(root / "work" / "42.f251.webm.part", std::string(12, 'x'));
  EXPECT_EQ(find_vod_media(root, 42), root / "work" / "42.f251.webm.part");
  // Shrinks the file from 12 to 10 bytes, equal to the one in "media", so only the folder decides.
  write_file(root / "work" / "42.f251.webm.part", std::string(10, 'x'));
  EXPECT_EQ(find_vod_media(root, 42), root / "work" / "42.f251.webm.part");
  // With 11 bytes against 10 the size decides again, and the preference for the work folder
  // doesn't count.
  write_file(root / "media" / "42.part", std::string(11, 'x'));
  EXPECT_EQ(find_vod_media(root, 42), root / "media" / "42.part");
}

TEST(YtdlpCommand, FinishedFileIsTheOnlyStemDotExtension) {
  struct Case {
    std::vector<std::string> files;
    std::optional<std::string> found;
  };
  // In the first case only "v.mp4" qualifies: "v.f137.mp4" has a further part between stem and
  // extension, and ".part" and ".ytdl" mark unfinished work. Two candidates, as in the second
  // case, give no answer rather than a guess.
  const std::vector<Case> cases = {
      {{"v.mp4", "v.f137.mp4", "v.mp4.part", "v.ytdl", "vx.mp4"}, "v.mp4"},
      {{"v.mp4", "v.webm"}, std::nullopt},
      {{"v.f137.mp4", "v.part"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) {
    TempDir dir;
    for (const auto& name : c.files) write_file(dir / name, "x");
    const auto found = find_finished_file(dir / "v");
    EXPECT_EQ(found ? std::optional(found->filename().string()) : std::nullopt, c.found);
  }
  TempDir dir;
  // A folder with a fitting name is no finished file.
  fs::create_directory(dir / "v.mp4");
  EXPECT_EQ(find_finished_file(dir / "v"), std::nullopt);
}

TEST(YtdlpCommand, KickHostIsHttpsOnKicksDomain) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"https://kick.com/x", true},           {"https://stream.kick.com/a.m3u8", true},
      {"https://u@cdn.kick.com:443/a", true}, {"http://kick.com/x", false},
      {"https://notkick.com/x", false},       {"https://kick.com.evil.test/x", false},
      {"https://evil.test/kick.com", false},  {"https://evil.test#.kick.com", false},
  };
  for (const auto& [address, expected] : cases) EXPECT_EQ(is_kick_host(address), expected) << address;
}

}  // namespace
}  // namespace wq
