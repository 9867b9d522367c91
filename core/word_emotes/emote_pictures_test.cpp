// Emote pictures from an HTTPS stand-in on the loopback address, fetched
// through an agent that allows this computer besides the public addresses
// (and trusts the stand-in's certificate authority); everything else is the
// program's own path: the host check, the pinned GET, the size limit, the
// first bytes and the keeping.
#include "core/word_emotes/emote_pictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "core/fetch/web_link.h"
#include "core/media/testing/media_fixtures.h"
#include "core/net/endpoints.h"
#include "core/store/paths.h"
#include "core/testing/fixture_http_server.h"
#include "core/testing/proc_scan.h"
#include "core/testing/scoped_env.h"

namespace wq {
namespace {

namespace fs = std::filesystem;
using testing::FixtureResponse;

// Checks the prefix match against the endpoints record itself, with no server involved. The
// refused cases vary the scheme, letter case, port, trailing dot and user name, or use a longer
// name that merely begins with a listed host.
TEST(EmotePictureAddresses, OnlyTheSixHostsAsWritten) {
  const std::vector<std::string> hosts = emote_image_hosts();
  ASSERT_EQ(hosts.size(), 6u);
  for (const std::string& host : hosts) {
    EXPECT_TRUE(host.starts_with("https://")) << host;
    EXPECT_TRUE(is_emote_image_address(host + "/emote/1/1x", hosts)) << host;
  }
  // The character right after the matched host decides several of these. With "@" there, the
  // listed name is only a user name and the real host is what follows; with "." there, the listed
  // name is the start of another host's name.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"https://static-cdn.jtvnw.net/emoticons/v2/25/default/dark/1.0", true},
      {"https://static-cdn.jtvnw.net?x=1", true},
      {"https://static-cdn.jtvnw.net#top", true},
      {"https://static-cdn.jtvnw.net", true},
      {"http://static-cdn.jtvnw.net/emoticons/v2/25", false},
      {"HTTPS://static-cdn.jtvnw.net/emoticons/v2/25", false},
      {"https://Static-cdn.jtvnw.net/emoticons/v2/25", false},
      {"https://static-cdn.jtvnw.net:443/emoticons/v2/25", false},
      {"https://static-cdn.jtvnw.net./emoticons/v2/25", false},
      {"https://user@static-cdn.jtvnw.net/emoticons/v2/25", false},
      {"https://static-cdn.jtvnw.net@192.168.1.1/x", false},
      {"https://static-cdn.jtvnw.net.example.com/x", false},
      {"https://cdn.7tv.app/emote/1/1x.webp", true},
      {"https://7tv.io/v3/emote-sets/global", false},
      {"//cdn.7tv.app/emote/1/1x.webp", false},
      {"", false},
  };
  for (const auto& [url, accepted] : cases) EXPECT_EQ(is_emote_image_address(url, hosts), accepted) << url;
}

// Pins the key to the well-known SHA-256 of "abc", cut to 32 digits. Kept files are found by this
// key, so a change to it would leave the existing ones unused. The second check shows that the
// whole address counts, down to "?" against "#".
TEST(EmotePictureAddresses, TheKeyIsTheFirstHalfOfTheDigest) {
  EXPECT_EQ(emote_picture_key("abc"), "ba7816bf8f01cfea414140de5dae2223");
  EXPECT_NE(emote_picture_key("https://cdn.7tv.app/e?a"), emote_picture_key("https://cdn.7tv.app/e#a"));
}

// Points two of the six hosts at path prefixes of a local HTTPS server and gives each test a
// library root of its own. The endpoints record is shared state, so TearDown puts the saved one
// back. The order of the members matters: `agent` reads the certificate file of `server` while
// being built, so `server` has to be declared before it.
class EmotePictureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Endpoints hosts = saved;
    hosts.twitch_emotes = server.url("/twitch-emotes");
    hosts.seventv_emotes = server.url("/7tv-emotes");
    set_endpoints(hosts);
  }
  void TearDown() override { set_endpoints(saved); }

  // Makes a real picture from ffmpeg arguments and returns its bytes. The file lies in "made",
  // apart from the emotes folder, so kept() doesn't list it.
  std::string picture(const std::string& name, const std::vector<std::string>& source) {
    fs::create_directories(root.path() / "made");
    const fs::path file = testing::make_media(root.path() / "made" / name, source);
    return testing::read_file(file);
  }
  Result<std::string> fetch(const std::string& path) {
    return fetch_emote_image(server.url(path), root.path(), agent);
  }
  // The files of the emotes folder, sorted.
  std::vector<std::string> kept() const {
    std::vector<std::string> names;
    std::error_code error;
    // When the folder doesn't exist yet, opening it sets `error` and the loop ends at once, so a
    // test that kept nothing sees an empty list instead of an exception.
    for (fs::directory_iterator it(emotes_dir(root.path()), error), end; !error && it != end;
         it.increment(error))
      names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Compares the whole target, query included, so a request with "?v=2" doesn't add to the count
  // of the plain path.
  std::size_t asked(const std::string& path) const {
    const auto requests = server.requests();
    return std::count_if(requests.begin(), requests.end(), [&](const auto& r) { return r.target == path; });
  }

  // Copied while the fixture is built, which comes before SetUp changes the record.
  Endpoints saved = endpoints();
  testing::FixtureHttpServer server{{.https = true}};
  testing::TempDir root;
  HttpAgent agent{[this] {
    HttpAgentSettings settings;
    settings.ca_file = server.ca_file().string();
    settings.address_allowed = [](const IpAddress& address) {
      return is_public_address(address) || address == IpAddress::v4_of(127, 0, 0, 1);
    };
    return settings;
  }()};
};

// Six fetches over two rounds reach the server three times, as the second round is answered from
// disk. The "?v=2" address brings the same picture but has a key of its own, so it costs its own
// request and gets its own file.
TEST_F(EmotePictureTest, APictureIsFetchedOnceAndKeptByItsAddress) {
  const std::string png =
      picture("cat.png", {"-f", "lavfi", "-i", "color=c=orange:s=28x28", "-frames:v", "1"});
  const std::string gif = picture("hat.gif", {"-f", "lavfi", "-i", "testsrc=s=28x28:r=5:d=1", "-loop", "0"});
  server.route("/7tv-emotes/emote/cat/1x.webp", FixtureResponse::text(png));
  server.route("/twitch-emotes/emoticons/v2/25/default/dark/1.0", FixtureResponse::text(gif));

  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(fetch("/7tv-emotes/emote/cat/1x.webp").value_or(""), png);
    EXPECT_EQ(fetch("/7tv-emotes/emote/cat/1x.webp?v=2").value_or(""), png);
    EXPECT_EQ(fetch("/twitch-emotes/emoticons/v2/25/default/dark/1.0").value_or(""), gif);
  }
  EXPECT_EQ(asked("/7tv-emotes/emote/cat/1x.webp"), 1u);
  EXPECT_EQ(asked("/7tv-emotes/emote/cat/1x.webp?v=2"), 1u);
  EXPECT_EQ(asked("/twitch-emotes/emoticons/v2/25/default/dark/1.0"), 1u);
  const std::string cat = emote_picture_key(server.url("/7tv-emotes/emote/cat/1x.webp"));
  const std::string cat2 = emote_picture_key(server.url("/7tv-emotes/emote/cat/1x.webp?v=2"));
  const std::string hat = emote_picture_key(server.url("/twitch-emotes/emoticons/v2/25/default/dark/1.0"));
  // The cat's address ends in ".webp" but its answer is a png, and the kept name follows the
  // answer. The names are digests in no foreseeable order, so they are sorted to match kept().
  std::vector<std::string> expected = {cat + ".png", cat2 + ".png", hat + ".gif"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(kept(), expected);
  EXPECT_EQ(testing::read_file(emote_picture_path(root.path(), cat + ".png")), png);

  // A kept file is answered as it is, "png" before "gif"; a leftover part is none.
  testing::write_file(emote_picture_path(root.path(), hat + ".png"), "not really a picture");
  // The hat's gif is still there, but the planted png is found first, and its text comes back
  // without another look at its first bytes.
  EXPECT_EQ(fetch("/twitch-emotes/emoticons/v2/25/default/dark/1.0").value_or(""), "not really a picture");
  const std::string fresh = emote_picture_key(server.url("/7tv-emotes/emote/cat/1x.webp?v=3"));
  testing::write_file(emote_picture_path(root.path(), fresh + ".part"), "torn");
  // The torn file's name matches no extension the lookup tries, so this address is fetched from
  // the server as if nothing were there.
  EXPECT_EQ(fetch("/7tv-emotes/emote/cat/1x.webp?v=3").value_or(""), png);
}

// The accepted pictures come first and their files are noted in `accepted`; the refusals that
// follow must leave the folder exactly like that.
TEST_F(EmotePictureTest, WhatIsRefusedKeepsNothing) {
  // Exactly 4,194,304 bytes, still opening with "GIF8" so that the size alone is put to the test.
  // The "over" route sends one byte more.
  std::string limit(kMaxEmotePictureBytes, 'x');
  limit.replace(0, 4, "GIF8");
  server.route("/7tv-emotes/limit", FixtureResponse::text(limit));
  server.route("/7tv-emotes/over", FixtureResponse::text(limit + "x"));
  server.route("/7tv-emotes/svg", FixtureResponse::text("<svg xmlns='http://www.w3.org/2000/svg'/>"));
  // The lengths are given because these bodies contain zero bytes, and a string built from a plain
  // literal would end at the first one.
  server.route("/7tv-emotes/bmp",
               FixtureResponse::text(std::string("BM\x3a\0\0\0", 6) + std::string(52, '\0')));
  server.route("/7tv-emotes/avif",
               FixtureResponse::text(std::string("\0\0\0\x1c", 4) + "ftypavif" + std::string(20, '\0')));
  // Eleven bytes, one short of the twelve that a whole "RIFF", size and "WEBP" opening takes.
  server.route("/7tv-emotes/webp-short", FixtureResponse::text(std::string("RIFF\0\0\0\0WEB", 11)));
  server.route("/7tv-emotes/jpg", FixtureResponse::text("\xFF\xD8\xFF"));
  server.route("/7tv-emotes/to-private", FixtureResponse::redirect("https://192.168.1.1/cat.png"));
  server.route("/7tv-emotes/to-local-name", FixtureResponse::redirect("https://localhost:1/cat.png"));
  server.route("/elsewhere/cat.png", FixtureResponse::text("\x89PNG"));

  EXPECT_EQ(fetch("/7tv-emotes/limit").value_or("").size(), kMaxEmotePictureBytes);
  // Three opening bytes are enough to pass as a jpg: the check looks at how the answer starts, not
  // at whether it can be decoded.
  EXPECT_EQ(fetch("/7tv-emotes/jpg").value_or(""), "\xFF\xD8\xFF");
  const std::vector<std::string> accepted = kept();
  EXPECT_EQ(accepted.size(), 2u);

  for (const char* path :
       {"/7tv-emotes/svg", "/7tv-emotes/bmp", "/7tv-emotes/avif", "/7tv-emotes/webp-short"}) {
    const auto refused = fetch(path);
    ASSERT_FALSE(refused) << path;
    EXPECT_EQ(refused.error().text(), kEmoteNotAnImage) << path;
  }
  // The size error ends the download before the bytes are sniffed, so the message is about size
  // although the body opens like a gif.
  const auto over = fetch("/7tv-emotes/over");
  ASSERT_FALSE(over);
  EXPECT_TRUE(over.error().text().ends_with("is larger than expected")) << over.error().text();
  const auto missing = fetch("/7tv-emotes/missing");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().text().find("404"), std::string::npos) << missing.error().text();
  // The first address is on an image host and is answered normally; what gets refused is the place
  // the redirect points to.
  for (const char* path : {"/7tv-emotes/to-private", "/7tv-emotes/to-local-name"}) {
    const auto redirected = fetch(path);
    ASSERT_FALSE(redirected) << path;
    EXPECT_TRUE(redirected.error().is_not_public()) << redirected.error().text();
  }
  EXPECT_EQ(kept(), accepted);

  // Not on an image host: refused before anything is asked.
  for (const std::string& url : {server.url("/elsewhere/cat.png"), server.url("/7tv-emotesx/cat.png"),
                                 "http" + server.url("/7tv-emotes/cat.png").substr(5)}) {
    // The three addresses are a path under neither prefix, a longer name that only begins with one
    // ("/7tv-emotesx"), and a right path with "https" swapped for "http".
    const auto refused = fetch_emote_image(url, root.path(), agent);
    ASSERT_FALSE(refused) << url;
    EXPECT_EQ(refused.error().text(), kNotAnEmote) << url;
  }
  EXPECT_EQ(asked("/elsewhere/cat.png"), 0u);

  // The program's own agent connects to public addresses only.
  const auto own = fetch_emote_image(server.url("/7tv-emotes/jpg?own"), root.path());
  // With no agent passed, the default emote_picture_agent() is used, and it refuses the loopback
  // address. The "?own" matters: the plain jpg address is already kept, so it would be answered
  // from disk without any connection being tried.
  ASSERT_FALSE(own);
  EXPECT_TRUE(own.error().is_not_public()) << own.error().text();
  EXPECT_EQ(asked("/7tv-emotes/jpg?own"), 0u);
  EXPECT_EQ(kept(), accepted);
}

TEST_F(EmotePictureTest, SixteenAtOnceLeaveOneWholePicture) {
  std::string png = picture("big.png", {"-f", "lavfi", "-i", "testsrc=s=320x240", "-frames:v", "1"});
  FixtureResponse slow = FixtureResponse::text(png);
  // Splits the picture into at most eight pieces with 40 ms pauses, which stretches each answer so
  // that the sixteen callers overlap.
  slow.trickle_bytes = png.size() / 8 + 1;
  slow.trickle_pause = std::chrono::milliseconds(40);
  server.route("/7tv-emotes/slow", slow);

  std::vector<Result<std::string>> answers(16);
  {
    // Each thread writes only its own element of a vector that no longer grows, so no lock is
    // needed. The jthreads join at the end of this block, before the answers are read.
    std::vector<std::jthread> callers;
    for (auto& answer : answers) callers.emplace_back([&] { answer = fetch("/7tv-emotes/slow"); });
  }
  for (const auto& answer : answers) EXPECT_EQ(answer.value_or(""), png);
  const std::string key = emote_picture_key(server.url("/7tv-emotes/slow"));
  // One name means that every finished download was moved onto the same file and that no ".part"
  // was left behind.
  EXPECT_EQ(kept(), std::vector<std::string>{key + ".png"});
  EXPECT_EQ(testing::read_file(emote_picture_path(root.path(), key + ".png")), png);
}

TEST_F(EmotePictureTest, ATrickledPictureEndsAtTheWholeAnswersBoundAndIsNotKept) {
  // A byte every 50 ms: 20 s for the picture, never silent long enough to
  // count as stalled.
  const std::string gif = "GIF89a" + std::string(400, '\0');
  FixtureResponse trickling = FixtureResponse::text(gif);
  trickling.trickle_bytes = 1;
  trickling.trickle_pause = std::chrono::milliseconds(50);
  server.route("/7tv-emotes/trickle", trickling);
  // The 600 ms run out after about a dozen of the 406 bytes, while bytes still arrive steadily, so
  // it is the total time that ends this fetch.
  const auto cut = fetch_emote_image(server.url("/7tv-emotes/trickle"), root.path(), agent,
                                     std::chrono::milliseconds(600));
  ASSERT_FALSE(cut) << "the whole trickled picture was read";
  EXPECT_EQ(cut.error().text(), "no whole answer in time");
  EXPECT_TRUE(kept().empty());
  // The host saw the program leave before the picture's end.
  EXPECT_TRUE(testing::eventually([&] { return server.answers_left_by_clients() == 1; }));
}

TEST_F(EmotePictureTest, TheWholeAnswersBoundSpansEveryRedirect) {
  // Six hops, each answering its redirect after 300 ms (within the bound
  // alone), then the picture: the fetch as a whole takes twice the bound.
  constexpr int kHops = 6;
  for (int hop = 0; hop < kHops; ++hop) {
    const std::string next =
        hop + 1 < kHops ? "/7tv-emotes/hop" + std::to_string(hop + 1) : "/7tv-emotes/end";
    // `next` is captured by value because the handler runs long after this turn of the loop has
    // ended.
    server.route("/7tv-emotes/hop" + std::to_string(hop), [this, next](const testing::FixtureRequest&) {
      // The slow host itself.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      return testing::FixtureResponse::redirect(server.url(next));
    });
  }
  server.route("/7tv-emotes/end", testing::FixtureResponse::text("GIF89a" + std::string(64, '\0')));
  // Six redirects need at least 1,800 ms against a limit of 900 ms. If the limit started anew at
  // each hop, no single wait of 300 ms would reach it and the picture would arrive.
  const auto late =
      fetch_emote_image(server.url("/7tv-emotes/hop0"), root.path(), agent, std::chrono::milliseconds(900));
  ASSERT_FALSE(late) << "the picture came through " << kHops << " slow redirects";
  EXPECT_NE(late.error().text().find("no whole answer in time"), std::string::npos) << late.error().text();
  EXPECT_TRUE(kept().empty());
  // It gave up before the chain's end.
  EXPECT_EQ(asked("/7tv-emotes/end"), 0u);
}

}  // namespace
}  // namespace wq
