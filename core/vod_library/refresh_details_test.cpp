// Refreshing a VOD's channel details on a real library: Twitch's GraphQL,
// YouTube's oEmbed and Kick's API on a loopback fixture, a stand-in yt-dlp,
// and names that look public answered by a test resolver (nothing reaches
// the internet).

#include "core/vod_library/refresh_details.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/fetch/testing/ytdlp_fixture.h"
#include "core/fetch/twitch_gql.h"
#include "core/net/endpoints.h"
#include "core/net/name_resolver.h"
#include "core/store/paths.h"
#include "core/testing/fixture_http_server.h"
#include "core/testing/recording_events.h"
#include "core/testing/scoped_env.h"
#include "core/vod_library/add_vod.h"
#include "core/vods/testing/row_fixture.h"
#include "core/vods/vod_rows.h"

namespace wq {
namespace {

namespace fs = std::filesystem;
using testing::FixtureHttpServer;
using testing::FixtureResponse;

// Used in the stored link, as the platform id and in the API routes, which must all agree for
// Kick's answer to be accepted.
const std::string kKickId = "0a1b2c3d-4e5f-6789-abcd-ef0123456789";

// A yt-dlp that describes the video it is given with the uploader "from-ytdlp".
std::string describing_ytdlp(const std::string& key, const std::string& id, const std::string& page) {
  const nlohmann::json document = {{"extractor_key", key},
                                   {"id", id},
                                   {"webpage_url", page},
                                   {"title", "T"},
                                   {"uploader", "From"},
                                   {"uploader_id", "from-ytdlp"},
                                   {"uploader_url", page + "/channel"}};
  // The document is dumped twice: once to JSON text, then as a quoted and escaped string that the
  // Python script can hold as a literal.
  return "sys.stdout.write(" + nlohmann::json(document.dump() + "\n").dump() + ")\n";
}

// Sends each site's requests to the loopback server and puts a scripted yt-dlp in the library's
// bin folder. A test sets its routes and script, adds a VOD and refreshes it.
class RefreshDetails : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(create_library_dirs(library.paths));
    Endpoints hosts;
    hosts.twitch_gql = server.url("/gql");
    // The site is a name and not the server's address, because Kick links are recognized by it;
    // only the API calls reach the loopback server.
    hosts.kick_site = "https://kick.test";
    hosts.kick_api = server.url("/api");
    hosts.youtube_oembed = server.url("/oembed");
    set_endpoints(hosts);
    // Each name resolves to one public address, so made-up hosts such as kick.test pass the check
    // for public links. A link with a literal loopback address is still refused.
    set_name_resolver([](const std::string&) {
      return std::optional<std::vector<IpAddress>>({IpAddress::v4_of(93, 184, 216, 34)});
    });
    // The default script just fails, so a test that falls back to yt-dlp without meaning to gets
    // an error.
    ytdlp("sys.exit(3)\n");
  }
  void TearDown() override {
    // Puts the endpoints and the resolver back, since they are set outside the fixture and would
    // reach into later tests.
    set_endpoints({});
    set_name_resolver({});
  }

  void ytdlp(const std::string& script) { testing::stand_in_ytdlp(bin_dir(library.paths.root), script); }
  // Counts the calls the script has recorded, which shows whether a refresh asked yt-dlp at all.
  size_t ytdlp_runs() { return testing::stand_in_calls(bin_dir(library.paths.root)).size(); }

  // Stores an old login and address, so a test can tell a value that was replaced from one that
  // was kept.
  int64_t vod(const std::string& platform, const std::string& platform_id, const std::string& url) {
    VodInfo info = testing::sample_vod_info(platform_id);
    info.platform = platform;
    info.url = url;
    info.channel_login = "old-login";
    info.channel_url = "https://old.example/channel";
    return insert_vod(info, library.db).value();
  }
  VodRecord stored(int64_t id) { return get_vod(library.db, id).value().value(); }
  Result<std::optional<VodRecord>> refresh(int64_t id) { return refresh_vod_details(place, id); }

  testing::TempLibrary library;
  std::mutex write_lock;
  RefreshSet running;
  testing::RecordingEvents events;
  // Holds references to the members above it, so it comes after them.
  RefreshPlace place{write_lock, library.db, running, events};
  FixtureHttpServer server;
};

TEST_F(RefreshDetails, TwitchAsksGraphqlForTheOwnerAndKeepsTheAddress) {
  const int64_t id = vod("twitch", "v123456", "https://www.twitch.tv/videos/123456");
  // The id in the answer has no "v": the stored "v123456" is asked for, and compared, as "123456".
  server.route("/gql",
               FixtureResponse::text(R"({"data":{"video":{"id":"123456","owner":{"login":"streamer"}}}})"));
  const auto refreshed = refresh(id);
  ASSERT_TRUE(refreshed) << refreshed.error().text();
  ASSERT_TRUE(*refreshed);
  EXPECT_EQ((*refreshed)->channel_login, "streamer");
  // Twitch gives only the login, so the address stored before must survive the update.
  EXPECT_EQ((*refreshed)->channel_url, "https://old.example/channel");
  EXPECT_EQ(stored(id).channel_login, "streamer");
  EXPECT_EQ(ytdlp_runs(), 0u);

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("client-id"), kTwitchClientId);
  // The whole body is compared, so a change to the query's text or to the order of its keys shows
  // up here.
  EXPECT_EQ(
      requests[0].body,
      R"({"query":"query($id: ID!) { video(id: $id) { id owner { login } } }","variables":{"id":"123456"}})");
  const auto sent = events.events();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].name, "vod");
  EXPECT_EQ(sent[0].payload["channel_login"], "streamer");
  // The claim has ended with the refresh, so the VOD can be refreshed again.
  EXPECT_FALSE(running.running(id));
}

TEST_F(RefreshDetails, TwitchAnswersThatDontFitFallBackToYtdlp) {
  ytdlp(describing_ytdlp("TwitchVod", "v123456", "https://www.twitch.tv/videos/123456"));
  const int64_t id = vod("twitch", "v123456", "https://www.twitch.tv/videos/123456");
  // In turn: another video's id, no video, an empty login, and text that isn't JSON. Each must
  // count as no answer and not as an error.
  const std::vector<std::string> answers = {
      R"({"data":{"video":{"id":"999","owner":{"login":"streamer"}}}})",
      R"({"data":{"video":null}})",
      R"({"data":{"video":{"id":"123456","owner":{"login":""}}}})",
      "not json",
  };
  size_t runs = 0;
  for (const std::string& answer : answers) {
    server.route("/gql", FixtureResponse::text(answer));
    const auto refreshed = refresh(id);
    ASSERT_TRUE(refreshed && *refreshed) << answer;
    EXPECT_EQ((*refreshed)->channel_login, "from-ytdlp") << answer;
    // Each answer costs exactly one more yt-dlp run, which shows the login came from the fallback.
    EXPECT_EQ(ytdlp_runs(), ++runs) << answer;
  }
  // Ids that aren't "v" and digits go to yt-dlp without a question to Twitch.
  const size_t asked = server.requests().size();
  // Two leading letters, no digits at all, and no "v" with digits: each fails a digit check before
  // a request is made.
  for (const std::string platform_id : {"vv123456", "v", "abc"}) {
    // The script has to describe the same id as the row, or the refresh would end with
    // kAnotherVideo.
    ytdlp(describing_ytdlp("TwitchVod", platform_id, "https://www.twitch.tv/videos/123456"));
    const int64_t other = vod("twitch", platform_id, "https://www.twitch.tv/videos/123456");
    const auto refreshed = refresh(other);
    ASSERT_TRUE(refreshed && *refreshed) << (refreshed ? "" : refreshed.error().text());
    EXPECT_EQ((*refreshed)->channel_login, "from-ytdlp");
  }
  // The server saw no new request, so the ids were turned down before Twitch was asked.
  EXPECT_EQ(server.requests().size(), asked);
  EXPECT_TRUE(fs::is_empty(work_dir(library.paths.root)));  // no probe file left
}

TEST_F(RefreshDetails, YoutubeStoresTheHandle) {
  const int64_t id = vod("youtube", "dQw4w9WgXcQ", "https://www.youtube.com/watch?v=dQw4w9WgXcQ");
  // The handle "@Singer" appears only at the end of author_url, so it has to be taken from there.
  server.route("/oembed",
               FixtureResponse::text(
                   R"({"html":"<iframe src=\"https://youtube.com/embed/dQw4w9WgXcQ?feature=oembed\">",
                                  "author_url":"https://www.youtube.com/@Singer"})"));
  const auto refreshed = refresh(id);
  ASSERT_TRUE(refreshed && *refreshed) << (refreshed ? "" : refreshed.error().text());
  EXPECT_EQ((*refreshed)->channel_login, "@Singer");
  EXPECT_EQ((*refreshed)->channel_url, "https://www.youtube.com/@Singer");
  EXPECT_EQ(ytdlp_runs(), 0u);
}

TEST_F(RefreshDetails, KickAnswersOrFailsWithoutYtdlp) {
  const std::string link = "https://kick.test/streamer/videos/" + kKickId;
  const int64_t id = vod("kick", kKickId, link);
  // A 404 from Kick is a final answer. The refresh fails with Kick's sentence and yt-dlp is not
  // run.
  server.route("/api/v1/stream/" + kKickId + "/playback", FixtureResponse::text("{}", 404));
  const auto refused = refresh(id);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(),
            "Kick says this VOD doesn't exist. It may have been deleted or made private.");
  EXPECT_EQ(ytdlp_runs(), 0u);

  // The same route now answers, and the same VOD refreshes: the earlier failure didn't leave it
  // claimed.
  server.route("/api/v1/stream/" + kKickId + "/playback",
               FixtureResponse::text(R"({"playback_url":{"vod":"https://s.kick.test/m.m3u8"}})"));
  const auto refreshed = refresh(id);
  ASSERT_TRUE(refreshed && *refreshed) << (refreshed ? "" : refreshed.error().text());
  // The playback answer names no channel, so "streamer" can only come from the link's path.
  EXPECT_EQ((*refreshed)->channel_login, "streamer");
  EXPECT_EQ((*refreshed)->channel_url, "https://old.example/channel");
}

TEST_F(RefreshDetails, RefusalsLeaveTheLibraryAlone) {
  const int64_t local = vod("local", "/videos/a.mp4", "/videos/a.mp4");
  const int64_t received = vod("twitch", "v1", "https://www.twitch.tv/videos/1");
  // A source path makes even a Twitch VOD count as a file on this computer.
  ASSERT_TRUE(library.db.conn.run("UPDATE vods SET source_path = 'x.mp4' WHERE id = ?1", received));
  // A literal loopback address needs no name lookup, so the test resolver can't make it look
  // public.
  const int64_t loopback = vod("vimeo", "41", "http://127.0.0.1:9/41");
  // The script answers with video 43 while the row below holds 42, which leads to kAnotherVideo.
  ytdlp(describing_ytdlp("Vimeo", "43", "https://vimeo.com/43"));
  const int64_t other = vod("vimeo", "42", "https://vimeo.com/42");
  const std::vector<std::pair<int64_t, std::string>> cases = {
      {local, std::string(kNoSiteToAsk)},
      {received, std::string(kNoSiteToAsk)},
      {999, std::string(kVodGone)},
      {other, std::string(kAnotherVideo)},
  };
  // 999 is an id that no row has, so its lookup comes back empty.
  for (const auto& [id, sentence] : cases) {
    const auto refreshed = refresh(id);
    ASSERT_FALSE(refreshed) << id;
    EXPECT_EQ(refreshed.error().text(), sentence);
  }
  // A stored link the web link check refuses never reaches yt-dlp.
  const size_t runs = ytdlp_runs();
  const auto refused = refresh(loopback);
  ASSERT_FALSE(refused);
  // The refusal comes from the link check, and the unchanged run count below shows it came before
  // yt-dlp.
  EXPECT_TRUE(refused.error().is_not_public()) << refused.error().text();
  EXPECT_EQ(ytdlp_runs(), runs);

  // The answer about the wrong video left the row as it was, and none of the refusals sent an
  // event.
  EXPECT_EQ(stored(other).channel_login, "old-login");
  EXPECT_TRUE(events.events().empty());

  // Without yt-dlp anywhere, even a Twitch VOD is refused first.
  fs::remove_all(bin_dir(library.paths.root));
  // PATH now names a folder without yt-dlp, so a copy installed on the machine can't be found
  // instead.
  testing::ScopedEnv path("PATH", library.paths.root.string());
  // This VOD was refused with kNoSiteToAsk above. The other sentence shows that yt-dlp is looked
  // for before the row is read.
  const auto missing = refresh(received);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), kDownloaderMissing);
}

TEST_F(RefreshDetails, ASecondRefreshWhileOneRunsAnswersNothing) {
  // The script waits until this file exists, which holds the first refresh open for as long as the
  // test needs.
  const fs::path go = library.paths.root / "go";
  ytdlp("import os, time\nwhile not os.path.exists(" + nlohmann::json(go.string()).dump() +
        "): time.sleep(0.02)\n" + describing_ytdlp("Vimeo", "42", "https://vimeo.com/42"));
  const int64_t id = vod("vimeo", "42", "https://vimeo.com/42");
  // Written by the thread and read only after the join, so it needs no lock.
  Result<std::optional<VodRecord>> first = std::optional<VodRecord>();
  std::thread runner([&] { first = refresh(id); });
  while (ytdlp_runs() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The recorded run proves the first refresh is inside yt-dlp, so this one meets its claim and
  // returns at once: a success that holds no record.
  const auto second = refresh(id);
  ASSERT_TRUE(second);
  EXPECT_FALSE(*second);
  // Creating the file lets the waiting script print its document and the first refresh finish.
  std::ofstream(go).put('x');
  runner.join();
  ASSERT_TRUE(first && *first) << (first ? "" : first.error().text());
  EXPECT_EQ((*first)->channel_login, "from-ytdlp");
  EXPECT_FALSE(running.running(id));
  // The claim is free again and the file still exists, so a third refresh runs through without
  // waiting.
  const auto third = refresh(id);
  ASSERT_TRUE(third && *third);
}

}  // namespace
}  // namespace wq
