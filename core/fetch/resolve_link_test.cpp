/*
 * Drives link resolution end to end, once against the real yt-dlp and otherwise against small
 * Python scripts that play its part and record their arguments. Each test passes a link, the path
 * for the info file and a cancel flag to `resolve_link`, then checks the facts or the error
 * sentence and what is on disk afterwards. The Kick tests add a local server as Kick's API and a
 * fixed name resolver, both installed through process-wide settings that have to be put back after
 * each test.
 */
#include "core/fetch/resolve_link.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/fetch/testing/ytdlp_fixture.h"
#include "core/fetch/vod_info_from_ytdlp.h"
#include "core/fetch/ytdlp_command.h"
#include "core/net/endpoints.h"
#include "core/net/name_resolver.h"
#include "core/testing/fixture_http_server.h"
#include "core/testing/proc_scan.h"
#include "core/testing/scoped_env.h"

namespace wq {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FixtureHttpServer;
using testing::FixtureResponse;
using testing::TempDir;

// Expected for the fixture server's bare file when it is pasted as a link, although the same
// address can be described when yt-dlp's generic extractor is allowed.
const std::string kUnknownSite =
    "Wrenquill can't use that link: it isn't a site the video downloader knows. Paste a link to a video "
    "page.";

class ResolveLinkTest : public ::testing::Test {
 protected:
  // Proxy settings of the machine would send requests for the fixture server elsewhere. Both
  // spellings are cleared because tools differ in which one they read.
  void SetUp() override {
    for (const char* name :
         {"ALL_PROXY", "all_proxy", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"})
      proxies.push_back(std::make_unique<testing::ScopedEnv>(name, std::nullopt));
  }
  std::vector<std::unique_ptr<testing::ScopedEnv>> proxies;
  TempDir dir;
  // Not created here, so a test can take its absence after a failure as proof that nothing was
  // written.
  fs::path info = dir / "7.info.json";
  // Atomic because the cancel test sets it from a second thread while `resolve_link` reads it.
  std::atomic<bool> cancel{false};
};

TEST_F(ResolveLinkTest, RealYtdlpDescribesAFileAndRefusesAnUnknownSiteForPastedLinks) {
  FixtureHttpServer server;
  testing::make_test_video(dir / "video.mp4");
  server.route("/video.mp4", FixtureResponse::file(dir / "video.mp4"));
  const YtDlpTool ytdlp = testing::system_ytdlp_wrapper(dir.path());

  // The generic extractor reads a bare file; that is how a playlist address
  // is described.
  const auto described = run_ytdlp_json(ytdlp_command(ytdlp), server.url("/video.mp4"), cancel);
  ASSERT_TRUE(described) << described.error().text();
  EXPECT_TRUE(described->raw.starts_with("{"));
  const auto facts = vod_info_from_ytdlp(described->document);
  ASSERT_TRUE(facts) << facts.error().text();
  EXPECT_EQ(facts->platform, "generic");
  EXPECT_EQ(facts->platform_id, "video");
  EXPECT_EQ(facts->url, server.url("/video.mp4"));

  // Pasted links must name a site yt-dlp knows; the old info file stays.
  testing::write_file(info, "older");
  // Same server and file as above, but this run leaves out the generic extractor, so no extractor
  // claims the address.
  const auto resolved = resolve_link(ytdlp, server.url("/video.mp4"), info, cancel);
  ASSERT_FALSE(resolved);
  EXPECT_EQ(resolved.error().text(), kUnknownSite);
  EXPECT_EQ(testing::read_file(info), "older");
}

// The document has spaces, unsorted keys, an escaped letter and a final newline. Parsing and
// dumping it again would change all of these, so equality with the file shows that the raw output
// was kept.
TEST_F(ResolveLinkTest, WritesYtdlpsOutputByteForByte) {
  const std::string document =
      R"({"id": "abc", "extractor_key": "Vimeo", "webpage_url": "https://vimeo.com/abc", "title": "T\u00e9"})";
  // Dumping the text as a JSON string gives a literal Python reads the same way: quotes,
  // backslashes and the newline are escaped alike in both.
  const YtDlpTool ytdlp = testing::stand_in_ytdlp(
      dir.path(), "sys.stdout.write(" + nlohmann::json(document + "\n").dump() + ")\n");
  const auto resolved = resolve_link(ytdlp, "-o/tmp/evil", info, cancel);
  ASSERT_TRUE(resolved) << resolved.error().text();
  EXPECT_EQ(resolved->platform, "vimeo");
  EXPECT_EQ(resolved->title, "T\u00e9");
  EXPECT_EQ(testing::read_file(info), document + "\n");
  // The link comes after "--", so it can never be read as an option.
  const auto calls = testing::stand_in_calls(dir.path());
  ASSERT_EQ(calls.size(), 1u);
  // Only the last six arguments are compared, as what precedes them depends on the tool's setup.
  // The subtraction needs a call with at least six arguments.
  const std::vector<std::string> tail(calls[0].end() - 6, calls[0].end());
  EXPECT_EQ(tail, (std::vector<std::string>{"default,-generic", "-J", "--no-playlist", "--no-warnings", "--",
                                            "-o/tmp/evil"}));
}

// The first output breaks at its second character: "t" could begin "true", but "h" can't follow,
// hence column 2. The second is valid JSON that holds no VOD. Sentences are compared by their
// start because the parser's own detail may follow. No case may leave an info file, not even the
// one whose output parsed.
TEST_F(ResolveLinkTest, FailuresOfTheRunGiveTheirSentences) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"out('this is not json')\n", "parse yt-dlp output: not JSON at line 1, column 2"},
      {"out('[1, 2]')\n", "yt-dlp returned no URL"},
      {"sys.stderr.write('ERROR: [youtube] x: Private video\\n'); sys.exit(1)\n", "That video is private."},
  };
  for (const auto& [script, sentence] : cases) {
    const YtDlpTool ytdlp = testing::stand_in_ytdlp(dir.path(), script);
    const auto resolved = resolve_link(ytdlp, "https://www.youtube.com/watch?v=x", info, cancel);
    ASSERT_FALSE(resolved) << script;
    EXPECT_TRUE(resolved.error().text().starts_with(sentence)) << resolved.error().text();
    EXPECT_FALSE(fs::exists(info));
  }
}

// Without a script runtime YouTube's challenges go unsolved, and yt-dlp
// finds no format it may download: the sentence says what is missing and
// where to get it. A failure the helper doesn't explain, another site, or a
// run that had a runtime keep their own sentences.
TEST_F(ResolveLinkTest, AYouTubeVideoWithoutTheScriptRuntimeSaysWhereToGetTheHelper) {
  const std::string helper =
      "This YouTube video needs the YouTube helper, which isn't installed. Install it in Settings \u2192 "
      "Updates, then try again.";
  const std::string no_audio = "That video has no audio Wrenquill can download.";
  const std::string no_format =
      "ERROR: [youtube] dQw4w9WgXcQ: Requested format is not available. Use --list-formats for a list of "
      "available formats";
  struct Case {
    const char* what;
    std::string error_line;
    bool runtime;
    std::string sentence;
  };
  // Each case runs with the same YouTube link, so the vimeo case shows that the site is taken from
  // the tag in yt-dlp's error line and not from the link. The private video shows that a cause
  // yt-dlp names wins over the missing runtime.
  const Case cases[] = {
      {"no format, no runtime", no_format, false, helper},
      {"no format with a runtime", no_format, true, no_audio},
      {"only pictures, no runtime", "ERROR: [youtube] dQw4w9WgXcQ: Only images are available for download.",
       false, helper},
      {"private, no runtime",
       "ERROR: [youtube] dQw4w9WgXcQ: Private video. Sign in if you've been granted access", false,
       "That video is private."},
      {"another site, no runtime", "ERROR: [vimeo] 76979871: Requested format is not available", false,
       no_audio},
  };
  for (const Case& c : cases) {
    YtDlpTool ytdlp = testing::stand_in_ytdlp(
        dir.path(), "sys.stderr.write(" + nlohmann::json(c.error_line + "\n").dump() + "); sys.exit(1)\n");
    // The script prints its error and exits without starting a runtime, so the path only has to be
    // set for the run to count as having one.
    if (c.runtime) ytdlp.js_runtime = JsRuntime{"deno", "/usr/bin/true"};
    ::testing::internal::CaptureStderr();
    // Standard error is captured around the call and dropped. The capture ends before the
    // assertion below, which can leave the test early, because googletest allows only one capture
    // at a time.
    const auto resolved = resolve_link(ytdlp, "https://www.youtube.com/watch?v=dQw4w9WgXcQ", info, cancel);
    ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(resolved) << c.what;
    EXPECT_EQ(resolved.error().text(), c.sentence) << c.what;
  }
}

// The link is a Kick VOD's, the kind for which a failed run leads on to Kick's API; a cancel has
// to come back as the canceled error instead. The script starts its child before it writes its
// pid, so once the pid is readable there is a whole process tree to kill.
TEST_F(ResolveLinkTest, CancelStopsAHangingYtdlpAndItsChildren) {
  const YtDlpTool ytdlp =
      testing::stand_in_ytdlp(dir.path(),
                              "subprocess.Popen(['sleep', '60'])\n"
                              "open(os.path.join(here, 'pid'), 'w').write(str(os.getpid()))\n"
                              "time.sleep(60)\n");
  // Waits for a non-empty file, since the file exists for a moment before the pid is in it.
  // Canceling sooner could stop yt-dlp before its child exists and prove nothing about children.
  std::thread canceller([&] {
    testing::eventually([&] { return fs::exists(dir / "pid") && fs::file_size(dir / "pid") > 0; },
                        std::chrono::seconds(60));
    cancel = true;
  });
  const auto resolved =
      resolve_link(ytdlp, "https://kick.com/a/videos/0a1b2c3d-4e5f-6789-abcd-ef0123456789", info, cancel);
  // Joined before the first assertion: leaving the test with a joinable thread would end the whole
  // program.
  canceller.join();
  ASSERT_FALSE(resolved);
  EXPECT_TRUE(resolved.error().is_canceled());
  // The script's pid serves as the group's id, which holds only while yt-dlp is started as the
  // leader of its own process group. The check is repeated because killed processes can take a
  // moment to disappear.
  const pid_t group = std::stoi(testing::read_file(dir / "pid"));
  EXPECT_TRUE(testing::eventually([&] { return testing::live_processes_in_group(group).empty(); }));
}

// Sets up a Kick whose site is a made-up host and whose API is the fixture server. The scripted
// yt-dlp makes no requests itself, so whatever the server receives comes from the fallback.
class KickFallbackTest : public ResolveLinkTest {
 protected:
  void SetUp() override {
    ResolveLinkTest::SetUp();
    Endpoints hosts;
    hosts.kick_site = "https://kick.test";
    hosts.kick_api = server.url("/api");
    set_endpoints(hosts);
    // The first two names share a public address, so elsewhere.test can be refused only for not
    // being Kick's. The sneaky name is under Kick's domain but leads to a private address. Other
    // names don't resolve.
    set_name_resolver([](const std::string& host) -> std::optional<std::vector<IpAddress>> {
      if (host == "stream.kick.test" || host == "elsewhere.test")
        return std::vector{IpAddress::v4_of(93, 184, 216, 34)};
      if (host == "sneaky.kick.test") return std::vector{IpAddress::v4_of(192, 168, 0, 10)};
      return std::nullopt;
    });
  }
  // Both settings belong to the process and would otherwise carry over into the tests that run
  // next.
  void TearDown() override {
    set_endpoints({});
    set_name_resolver({});
  }
  // The address is pasted into the JSON unescaped, so it must not contain quotes or backslashes.
  void kick_answers(const std::string& playback) {
    server.route(
        "/api/v1/stream/" + kId + "/playback",
        FixtureResponse::text(R"({"playback_url":{"vod":")" + playback +
                              R"("},"video_session":{"video_title":"From Kick","video_duration":90}})"));
  }

  // yt-dlp can't read Kick's page but describes the playlist.
  YtDlpTool kick_unreadable_ytdlp() {
    // The VOD link contains "videos" and the playlist addresses don't, so one script fails the
    // first run and answers the second.
    return testing::stand_in_ytdlp(
        dir.path(),
        "if 'videos' in args[-1]:\n"
        "    sys.stderr.write('ERROR: [kick] x: Unable to download JSON metadata: HTTP "
        "Error 403: Forbidden\\n'); sys.exit(1)\n"
        "out(json.dumps({'id': 'master', 'extractor_key': 'Generic', 'webpage_url': "
        "args[-1]}))\n");
  }

  // Must stay above `link`, which is built from it: members are initialized in the order they are
  // declared.
  const std::string kId = "0a1b2c3d-4e5f-6789-abcd-ef0123456789";
  const std::string link = "https://kick.test/streamer/videos/" + kId;
  FixtureHttpServer server;
};

// The script's playlist description has no title or duration and names the Generic extractor, so
// the platform, title and 90 seconds must come from Kick's side. The mixed-case host checks that
// yt-dlp gets the normalized address.
TEST_F(KickFallbackTest, KickApiDescribesAVodYtdlpCantRead) {
  kick_answers("https://Stream.Kick.Test/hls/master.m3u8");
  const YtDlpTool ytdlp = kick_unreadable_ytdlp();
  const auto resolved = resolve_link(ytdlp, link, info, cancel);
  ASSERT_TRUE(resolved) << resolved.error().text();
  EXPECT_EQ(resolved->platform, "kick");
  EXPECT_EQ(resolved->title, "From Kick");
  EXPECT_EQ(resolved->duration, 90.0);
  const auto calls = testing::stand_in_calls(dir.path());
  ASSERT_EQ(calls.size(), 2u);
  // The playlist is described with the generic extractor, at its checked address.
  EXPECT_EQ(std::count(calls[1].begin(), calls[1].end(), "--use-extractors"), 0);
  EXPECT_EQ(calls[1].back(), "https://stream.kick.test/hls/master.m3u8");
  // The info file holds the second run's description, that of the playlist, as the later download
  // needs something yt-dlp can read.
  EXPECT_EQ(nlohmann::json::parse(testing::read_file(info))["webpage_url"],
            "https://stream.kick.test/hls/master.m3u8");
}

// The cases fail on the host, on the address it resolves to, and on a literal loopback address.
// The last isn't a Kick host either, yet the local network sentence is the one expected.
TEST_F(KickFallbackTest, PlaybackAddressMustBeAPublicKickAddress) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://elsewhere.test/master.m3u8", std::string(kKickStreamElsewhere)},
      {"https://sneaky.kick.test/master.m3u8",
       "Wrenquill doesn't follow links to this computer or the local network."},
      {"https://127.0.0.1/master.m3u8",
       "Wrenquill doesn't follow links to this computer or the local network."},
  };
  const YtDlpTool ytdlp = kick_unreadable_ytdlp();
  for (const auto& [playback, sentence] : cases) {
    kick_answers(playback);
    const auto resolved = resolve_link(ytdlp, link, info, cancel);
    ASSERT_FALSE(resolved) << playback;
    EXPECT_EQ(resolved.error().text(), sentence);
  }
  // yt-dlp never saw a refused address.
  for (const auto& call : testing::stand_in_calls(dir.path())) EXPECT_EQ(call.back(), link);
  EXPECT_FALSE(fs::exists(info));
}

// The API's 404 gives the first sentence and yt-dlp's 403 the second. They are joined with ": "
// after the first one's own full stop, which explains the ".: " in the text.
TEST_F(KickFallbackTest, KicksFailureComesFirstThenYtdlps) {
  server.route("/api/v1/stream/" + kId + "/playback", FixtureResponse::text("{}", 404));
  const auto resolved = resolve_link(kick_unreadable_ytdlp(), link, info, cancel);
  ASSERT_FALSE(resolved);
  EXPECT_EQ(
      resolved.error().text(),
      "Kick says this VOD doesn't exist. It may have been deleted or made private.: " +
          std::string("The site refused the download. Updating the video downloader in Settings often fixes "
                      "this."));
}

TEST_F(KickFallbackTest, OtherLinksAndCancelsNeverAskKick) {
  const YtDlpTool ytdlp = kick_unreadable_ytdlp();
  // The trailing slash is enough to make this something other than a Kick VOD link, so yt-dlp's
  // failure stands and the API isn't asked.
  EXPECT_FALSE(resolve_link(ytdlp, "https://kick.test/streamer/videos/" + kId + "/", info, cancel));
  // Set before the run starts. The empty request list at the end covers both this call and the one
  // above.
  cancel = true;
  const auto canceled = resolve_link(ytdlp, link, info, cancel);
  ASSERT_FALSE(canceled);
  EXPECT_TRUE(canceled.error().is_canceled());
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace wq
