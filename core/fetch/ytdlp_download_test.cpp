#include "core/fetch/ytdlp_download.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>

#include "core/base/testing/comma_locale.h"
#include "core/fetch/downloader_error.h"
#include "core/fetch/playable.h"
#include "core/fetch/testing/ytdlp_fixture.h"
#include "core/fetch/ytdlp_command.h"
#include "core/testing/fixture_http_server.h"
#include "core/testing/scoped_env.h"

namespace wq {
namespace {

namespace fs = std::filesystem;
using testing::FixtureHttpServer;
using testing::FixtureResponse;
using testing::TempDir;

// Each row is the text after the marker and the fraction expected. Known totals win over
// estimates, bytes win over fragments, 2000 of 1000 bytes is capped at 1.0, and " 0 0 0 3" gives
// none because its fragment count is missing.
TEST(ProgressLine, GivesAFractionWhenItCan) {
  const std::vector<std::pair<std::string, std::optional<double>>> cases = {
      {" 500 1000 NA NA NA", 0.5},       {" 500 NA 2000 NA NA", 0.25}, {" NA NA NA 3 10", 0.3},
      {" 0 1000 NA 3 10", 0.3},          {" 2000 1000 NA NA NA", 1.0}, {" 500", std::nullopt},
      {" NA NA NA NA NA", std::nullopt}, {" 0 0 0 3", std::nullopt},   {"", std::nullopt},
      {" 1.5e3 3000 NA NA NA", 0.5},
  };
  // The comparison is exact and also covers the rows expecting none. It holds for 3 / 10 because
  // the division and the literal 0.3 round to the same double.
  for (const auto& [fields, fraction] : cases) EXPECT_EQ(parse_progress_line(fields), fraction) << fields;
}

// Shared state for the tests that run or build a download. Members are initialised in the order
// written, so dir has to stay ahead of the paths built from it.
class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // yt-dlp takes proxies from these variables, in either case of letters, and a proxy would get
    // the requests meant for the fixture server.
    for (const char* name :
         {"ALL_PROXY", "all_proxy", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"})
      proxies.push_back(std::make_unique<testing::ScopedEnv>(name, std::nullopt));
    fs::create_directories(out_dir);
  }
  // Runs one download under the stem "v". The link matters only after a refusal, when it is
  // resolved again.
  Result<fs::path> download(const YtDlpTool& ytdlp, const DownloadKind& kind) {
    return ytdlp_download(ytdlp, "https://vod.example/v/1", info, out_dir / "v", kind, cancel,
                          [&](double fraction) {
                            // The lock is still held while on_fraction runs, so a hook must not
                            // lock the mutex again: std::mutex is not recursive.
                            std::lock_guard lock(mutex);
                            fractions.push_back(fraction);
                            if (on_fraction) on_fraction(fraction);
                          });
  }
  // Held as members so that the changed environment lasts until the test object is destroyed.
  std::vector<std::unique_ptr<testing::ScopedEnv>> proxies;
  TempDir dir;
  fs::path info = dir / "1.info.json";
  // A "%" in the library's path must reach yt-dlp's template escaped.
  fs::path out_dir = dir / "media 100%(id)s";
  std::atomic<bool> cancel{false};
  std::mutex mutex;
  // Every fraction reported since the last clear, in order, across all downloads of the test.
  std::vector<double> fractions;
  std::function<void(double)> on_fraction;  // called with each, under `mutex`
};

// Runs the real tool twice over one info file, first for the whole video and then for the sound,
// and checks names, codecs and progress.
TEST_F(DownloadTest, RealYtdlpDownloadsVideoAndAudioFromTheInfoFile) {
  FixtureHttpServer server;
  testing::make_test_video(dir / "video.mp4");
  testing::make_test_audio(dir / "audio.m4a");
  server.route("/video.mp4", FixtureResponse::file(dir / "video.mp4"));
  server.route("/audio.m4a", FixtureResponse::file(dir / "audio.m4a"));
  // Stands for what link resolution leaves. It offers one format with sound only and one with both
  // streams, so the two kinds of download have different formats to choose.
  const nlohmann::json document = {
      {"id", "fixture1"},
      {"title", "Fixture"},
      {"extractor", "generic"},
      {"extractor_key", "Generic"},
      {"webpage_url", server.url("/video.mp4")},
      {"duration", 2.0},
      {"formats",
       {{{"format_id", "audio"},
         {"url", server.url("/audio.m4a")},
         {"ext", "m4a"},
         {"vcodec", "none"},
         {"acodec", "mp4a.40.2"},
         {"protocol", "http"}},
        {{"format_id", "both"},
         {"url", server.url("/video.mp4")},
         {"ext", "mp4"},
         {"vcodec", "avc1.64000d"},
         {"acodec", "mp4a.40.2"},
         {"height", 240},
         {"width", 320},
         {"protocol", "http"}}}},
  };
  testing::write_file(info, document.dump());
  const YtDlpTool ytdlp = testing::system_ytdlp_wrapper(dir.path());

  const auto video = download(
      ytdlp, DownloadKind{DownloadKind::Video{player_format_selector(Playable{}, 1080), "/usr/bin/ffmpeg"}});
  ASSERT_TRUE(video) << video.error().text();
  EXPECT_EQ(*video, out_dir / "v.mp4");
  // Both streams in the result show that the combined format was taken, not the one with sound
  // alone.
  EXPECT_EQ(testing::probe_stream_codecs(*video), (std::vector<std::string>{"h264", "aac"}));
  ASSERT_FALSE(fractions.empty());
  // A file fetched in one piece should never report going backwards, and its last line has all
  // bytes, hence 1.0 at the end.
  EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
  EXPECT_EQ(fractions.back(), 1.0);

  // The second download is judged on its own fractions, and the first result is removed so that
  // only the sound file is left under the stem.
  fractions.clear();
  fs::remove(*video);
  const auto audio = download(ytdlp, DownloadKind{DownloadKind::Audio{}});
  ASSERT_TRUE(audio) << audio.error().text();
  EXPECT_EQ(*audio, out_dir / "v.m4a");
  EXPECT_EQ(testing::probe_stream_codecs(*audio), (std::vector<std::string>{"aac"}));
  ASSERT_FALSE(fractions.empty());
  EXPECT_EQ(fractions.back(), 1.0);
}

// Covers a file that is not there and a transfer that breaks off, both with the real tool.
TEST_F(DownloadTest, RealYtdlpFailuresGiveTheirSentencesAndNoFinishedFile) {
  FixtureHttpServer server;
  FixtureResponse cut_short = FixtureResponse::text(std::string(1000, 'x'));
  // The server announces 100,000 bytes but the body has 1000, so the transfer ends early.
  cut_short.declared_length = 100'000;
  server.route("/cut.mp4", cut_short);
  // No route is registered for /gone.mp4. The second sentence is only a beginning, which is why
  // the check below compares prefixes.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/gone.mp4", "That video isn't available. It may have been deleted or made private."},
      {"/cut.mp4", "Couldn't get this video: "},
  };
  for (const auto& [path, sentence] : cases) {
    const nlohmann::json document = {
        {"id", "fixture"},
        {"title", "Fixture"},
        {"extractor", "generic"},
        {"extractor_key", "Generic"},
        {"webpage_url", server.url(path)},
        {"formats",
         {{{"format_id", "both"}, {"url", server.url(path)}, {"ext", "mp4"}, {"protocol", "http"}}}}};
    testing::write_file(info, document.dump());
    const auto video = download(testing::system_ytdlp_wrapper(dir.path()),
                                DownloadKind{DownloadKind::Video{"b", "/usr/bin/ffmpeg"}});
    ASSERT_FALSE(video) << path;
    EXPECT_TRUE(video.error().text().starts_with(sentence)) << video.error().text();
    EXPECT_FALSE(fs::exists(out_dir / "v.mp4"));
    // The list is not cleared between the cases, so this covers all fractions so far: a failed
    // download must not have reported completion.
    EXPECT_TRUE(std::none_of(fractions.begin(), fractions.end(), [](double f) { return f >= 1.0; }));
  }
}

// A stand-in that refuses with HTTP 403 the first `refusals` download calls
// and then downloads; "-J" calls describe the video afresh.
std::string refusing_script(int refusals) {
  // The count takes in the running call, and "-J" calls are left out of it. With refusals = 1 the
  // first download counts 1 and is refused, and the second counts 2 and writes its file. The "%%"
  // in the template is turned back into "%" to get the real path.
  return "if '-J' in args:\n"
         "    out(json.dumps({'id': 'fresh', 'extractor_key': 'Vimeo', 'webpage_url': "
         "'https://vimeo.com/1'}))\n"
         "    sys.exit(0)\n"
         "count = len([l for l in open(os.path.join(here, 'calls.log')) if '--load-info-json' in l])\n"
         "if count <= " +
         std::to_string(refusals) +
         ":\n"
         "    out('[download] Destination: x')\n"
         "    sys.stderr.write('ERROR: unable to download video data: HTTP Error 403: Forbidden\\n')\n"
         "    sys.exit(1)\n"
         "target = arg_after('-o').replace('%(ext)s', 'mp4').replace('%%', '%')\n"
         "open(target, 'w').write('video')\n"
         "out('[wrenquill] 5 5 NA NA NA')\n"
         "out('[wrenquill-file]' + target)\n";
}

// Follows the refusal path to its good end: refused download, new description, second download.
TEST_F(DownloadTest, RefusedDownloadIsRetriedOnceWithAFreshDescription) {
  testing::write_file(info, "stale");
  const YtDlpTool ytdlp = testing::stand_in_ytdlp(dir.path(), refusing_script(1));
  const auto video = download(ytdlp, DownloadKind{DownloadKind::Audio{}});
  ASSERT_TRUE(video) << video.error().text();
  EXPECT_EQ(*video, out_dir / "v.mp4");
  const auto calls = testing::stand_in_calls(dir.path());
  // The calls are the refused download, the resolving of the link and the second download.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[1].back(), "https://vod.example/v/1");
  // Both downloads use the same command line; only the content of the info file has changed, from
  // "stale" to the fresh description.
  EXPECT_EQ(calls[0], calls[2]);
  EXPECT_TRUE(testing::read_file(info).find("fresh") != std::string::npos);
  // The refused run printed no progress line, so the single fraction is the 5 of 5 bytes of the
  // second run.
  EXPECT_EQ(fractions, std::vector<double>{1.0});
}

// With two refusals the second attempt fails as well, and its error is returned with no further
// resolving.
TEST_F(DownloadTest, SecondRefusalIsTheAnswer) {
  const YtDlpTool ytdlp = testing::stand_in_ytdlp(dir.path(), refusing_script(2));
  const auto video = download(ytdlp, DownloadKind{DownloadKind::Audio{}});
  ASSERT_FALSE(video);
  EXPECT_EQ(video.error().text(), kSiteRefusedDownload);
  // Three calls again: a third download attempt would add to them.
  EXPECT_EQ(testing::stand_in_calls(dir.path()).size(), 3u);
}

// Builds the command for a Matroska section without video, from 0 to 95.25 s, and reads single
// arguments. Nothing is started, so the tool paths need not exist.
TEST_F(DownloadTest, CommandLineOfEachKind) {
  const YtDlpTool ytdlp{"/opt/yt-dlp", std::nullopt};
  const auto section =
      ytdlp_download_command(ytdlp, info, out_dir / "v",
                             DownloadKind{DownloadKind::Section{0, 95.25, "ba", "/opt/ffmpeg", true, true}});
  const auto& args = section.arguments();
  // Gives the argument after the first occurrence of a name, or empty text when the name is
  // missing or last.
  auto after = [&](const std::string& name) {
    const auto at = std::find(args.begin(), args.end(), name);
    return at == args.end() || at + 1 == args.end() ? std::string() : *(at + 1);
  };
  EXPECT_EQ(after("--download-sections"), "*0.000-95.250");
  EXPECT_EQ(after("--load-info-json"), info.string());
  // The "%" of the folder name is doubled while the extension field keeps its single one, so
  // yt-dlp expands only the extension.
  EXPECT_EQ(after("-o"), (dir / "media 100%%(id)s" / "v").string() + ".%(ext)s");
  EXPECT_NE(std::find(args.begin(), args.end(), "ffmpeg_o:-f matroska -vn"), args.end());
  // --print appears twice in a section's command. The helper finds the first, which is the rate,
  // because the section's options precede the shared ones.
  EXPECT_EQ(after("--print"), "before_dl:[wrenquill-rate]%(tbr)s");
  EXPECT_EQ(args.back(), (dir / "media 100%%(id)s" / "v").string() + ".%(ext)s");
}

// yt-dlp reads "*570,000-690,000" as two ranges.
TEST_F(DownloadTest, ASectionIsWrittenWithPointsUnderACommaDecimalLocale) {
  // Formatting that follows the locale would write a comma here, so the bounds must be formatted
  // independently of it. The object has to live until the command is built.
  testing::CommaDecimalLocale german;
  const YtDlpTool ytdlp{"/opt/yt-dlp", std::nullopt};
  const auto command =
      ytdlp_download_command(ytdlp, info, out_dir / "v",
                             DownloadKind{DownloadKind::Section{570, 690, "ba", "/opt/ffmpeg", true, true}});
  const auto& args = command.arguments();
  const auto at = std::find(args.begin(), args.end(), "--download-sections");
  // Stops the test before the next line would read past the end of the arguments.
  ASSERT_NE(at, args.end());
  EXPECT_EQ(*(at + 1), "*570.000-690.000");
}

TEST_F(DownloadTest, SectionProgressComesFromPartFilesAgainstTheBitrate) {
  // 128 kbit/s over 600 s: 9,600,000 bytes expected. The stand-in grows its
  // part file only once the download told the fraction of its size so far
  // (the test leaves a mark), however slowly the polls come on a busy machine.
  on_fraction = [&](double fraction) {
    // Comparing doubles exactly works here: 4,800,000 / 9,600,000 is exactly 0.5, and 0.98 is the
    // cap itself, reached because 10,000,000 bytes exceed the estimate.
    if (fraction == 0.5 || fraction == 0.98)
      testing::write_file(dir / (fraction == 0.5 ? "told half" : "told most"), "");
  };
  // The "NA" rate comes first and the pause after it spans several polls, none of which may
  // report. Then the script goes through half the size, more than the full size, the rename and
  // three lines that must not change the result.
  const YtDlpTool ytdlp =
      testing::stand_in_ytdlp(dir.path(),
                              "base = arg_after('-o').replace('.%(ext)s', '').replace('%%', '%')\n"
                              "def wait_for(mark):\n"
                              "    deadline = time.time() + 60\n"
                              "    while not os.path.exists(os.path.join(here, mark)) and time.time() < deadline:\n"
                              "        time.sleep(0.02)\n"
                              "out('[wrenquill-rate] NA')\n"
                              "time.sleep(0.3)\n"
                              "out('[wrenquill-rate] 128')\n"
                              "open(base + '.f1.mkv.part', 'wb').write(b'x' * 4800000)\n"
                              "wait_for('told half')\n"
                              "open(base + '.f1.mkv.part', 'wb').write(b'x' * 10000000)\n"
                              "wait_for('told most')\n"
                              "os.rename(base + '.f1.mkv.part', base + '.mkv')\n"
                              "out('[wrenquill-file]' + os.path.join(here, 'v.mkv'))\n"
                              "os.mkdir(base + '.dir')\n"
                              "out('[wrenquill-file]' + base + '.dir')\n"
                              "out('some note')\n");
  const auto section =
      download(ytdlp, DownloadKind{DownloadKind::Section{0, 600, "ba", "/opt/ffmpeg", true, true}});
  ASSERT_TRUE(section) << section.error().text();
  // Neither the file in another folder nor the folder was taken.
  EXPECT_EQ(*section, out_dir / "v.mkv");
  ASSERT_FALSE(fractions.empty());
  // The fractions are searched for rather than listed in full, since a poll may catch the part
  // file while it is being rewritten and the same size may be reported many times.
  EXPECT_NE(std::find(fractions.begin(), fractions.end(), 0.5), fractions.end());
  EXPECT_NE(std::find(fractions.begin(), fractions.end(), 0.98), fractions.end());
  // The script prints no progress lines, so every fraction comes from part files and stays within
  // the cap.
  EXPECT_LE(*std::max_element(fractions.begin(), fractions.end()), 0.98);
}

// A whole video has no time range to multiply the rate by, so a rate line must not start part file
// progress.
TEST_F(DownloadTest, RateLinesCountOnlyForSections) {
  // The part file exists for 0.4 s, long enough for several polls of 100 ms, so a wrong report
  // would show up in the fractions.
  const YtDlpTool ytdlp =
      testing::stand_in_ytdlp(dir.path(),
                              "base = arg_after('-o').replace('.%(ext)s', '').replace('%%', '%')\n"
                              "out('[wrenquill-rate] 128')\n"
                              "open(base + '.mp4.part', 'wb').write(b'x' * 1000)\n"
                              "time.sleep(0.4)\n"
                              "os.rename(base + '.mp4.part', base + '.mp4')\n");
  const auto video = download(ytdlp, DownloadKind{DownloadKind::Video{"b", "/opt/ffmpeg"}});
  ASSERT_TRUE(video) << video.error().text();
  // The script prints no file line, so this path was found by searching the output folder.
  EXPECT_EQ(*video, out_dir / "v.mp4");
  EXPECT_TRUE(fractions.empty());
}

// Three endings without a result: an unclear choice of files, an empty file and a cancel.
TEST_F(DownloadTest, EndsWithoutAFileOrByCancel) {
  // The script leaves two files with the same stem and names neither, so none of them is taken.
  const YtDlpTool two_files =
      testing::stand_in_ytdlp(dir.path(),
                              "base = arg_after('-o').replace('.%(ext)s', '').replace('%%', '%')\n"
                              "open(base + '.mp4', 'w').write('a')\n"
                              "open(base + '.webm', 'w').write('b')\n");
  const auto none = download(two_files, DownloadKind{DownloadKind::Audio{}});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), "yt-dlp finished without producing a file");

  // Success over an empty file (a server without ranges and an MP4 index at
  // the end) is no download: the file goes too.
  const YtDlpTool empty =
      testing::stand_in_ytdlp(dir.path(),
                              "base = arg_after('-o').replace('.%(ext)s', '').replace('%%', '%')\n"
                              "open(base + '.mkv', 'w').close()\n"
                              "out('[wrenquill-file] ' + base + '.mkv')\n");
  // The two files of the first case would otherwise still lie under the same stem.
  fs::remove_all(out_dir);
  fs::create_directories(out_dir);
  const auto nothing = download(empty, DownloadKind{DownloadKind::Audio{}});
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error().text(), "yt-dlp finished with an empty file");
  EXPECT_FALSE(fs::exists(out_dir / "v.mkv"));

  // A cancel already set still starts yt-dlp, which is stopped at once and
  // never retried.
  const YtDlpTool slow = testing::stand_in_ytdlp(dir.path(), "time.sleep(30)\n");
  // The log is removed so that the count at the end covers only the canceled run.
  fs::remove(dir / "calls.log");
  cancel = true;
  const auto canceled = download(slow, DownloadKind{DownloadKind::Audio{}});
  ASSERT_FALSE(canceled);
  EXPECT_TRUE(canceled.error().is_canceled());
  // The count may be 0, because the child can be killed before it has logged its call. More than 1
  // would mean a retry.
  EXPECT_LE(testing::stand_in_calls(dir.path()).size(), 1u);
}

// The program path does not exist, so the error must carry the step's name in front of the
// system's own message.
TEST_F(DownloadTest, StartFailureNamesTheStep) {
  const auto missing =
      download(YtDlpTool{dir / "no-such-yt-dlp", std::nullopt}, DownloadKind{DownloadKind::Audio{}});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().text().starts_with("start yt-dlp: ")) << missing.error().text();
}

}  // namespace
}  // namespace wq
