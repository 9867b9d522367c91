#include "desktop/app_server/app_server.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cerrno>
#include <regex>

#include "desktop/app_server/app_assets.h"
#include "desktop/app_server/serve_asset.h"
#include "desktop/http/testing/raw_http.h"

namespace wq {
namespace {

using testing::parse_raw_answer;
using testing::raw_exchange;
using testing::read_until_closed;
using testing::request_for;
using AnswerHeaders = std::vector<std::pair<std::string, std::string>>;

// A small front end compressed the way the build does it.
class FixtureFiles {
 public:
  // Files are sorted first because AppAssets bisects them. `files_` is filled in a second loop,
  // once `stored_` has stopped growing: growth moves the elements, and views of short paths, which
  // a string may keep inside itself, would then dangle.
  explicit FixtureFiles(std::vector<std::pair<std::string, std::string>> files) {
    std::sort(files.begin(), files.end());
    for (auto& [path, content] : files) {
      // The buffer starts at the encoder's upper bound plus 16 bytes; the call replaces `size`
      // with the length written, and the buffer is cut to that.
      std::vector<unsigned char> compressed(BrotliEncoderMaxCompressedSize(content.size()) + 16);
      size_t size = compressed.size();
      EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                                        content.size(), reinterpret_cast<const uint8_t*>(content.data()),
                                        &size, compressed.data()));
      compressed.resize(size);
      stored_.push_back({path, std::move(compressed), content.size()});
    }
    for (const auto& file : stored_) {
      std::span<const std::string_view> hashes;
      if (file.path == "index.html") hashes = {&hash_, 1};
      files_.push_back({file.path, file.compressed, file.size, hashes});
    }
  }
  // A copy's entries would still point into the object it was copied from. Returning a temporary
  // by value still works, as it is built in place.
  FixtureFiles(const FixtureFiles&) = delete;
  FixtureFiles& operator=(const FixtureFiles&) = delete;
  std::span<const EmbeddedFile> files() const { return files_; }

 private:
  struct Stored {
    std::string path;
    std::vector<unsigned char> compressed;
    size_t size;
  };
  // Owns the paths and compressed bytes that the entries of `files_` point to.
  std::vector<Stored> stored_;
  // The hash source given with index.html.
  std::string_view hash_ = "'sha256-abc='";
  std::vector<EmbeddedFile> files_;
};

// Holds both "docs" and "docs/index.html", so that an exact key and a fallback compete, and a name
// with a space to exercise percent-decoding.
FixtureFiles standard_fixture() {
  return FixtureFiles(
      std::vector<std::pair<std::string, std::string>>{{"index.html", "<p>index</p>"},
                                                       {"about.html", "<p>about</p>"},
                                                       {"docs/index.html", "<p>docs</p>"},
                                                       {"docs", "plain docs"},
                                                       {"_app/immutable/entry/start.abc.js", "export {}"},
                                                       {"_app/immutable/assets/2.x.css", "p{}"},
                                                       {"_app/version.json", "{}"},
                                                       {"a b.txt", "spaced"}});
}

// Two directives keep the header short enough to compare as whole text; connect-src is left out,
// which the add_source checks rely on.
std::shared_ptr<SharedContentSecurityPolicy> small_policy() {
  ContentSecurityPolicy policy;
  policy.set("default-src", {"'self'"});
  policy.set("script-src", {"'self'"});
  return std::make_shared<SharedContentSecurityPolicy>(policy);
}

TEST(AppAssetsTest, LookupFallsBackToIndex) {
  auto fixture = standard_fixture();
  AppAssets assets(fixture.files(), small_policy());
  // "/docs/index" is found through the ".html" step, and "/%5fapp/version.json" decodes to
  // "_app/version.json". "/../../etc/passwd" is only a key that no file has, so it ends at the
  // index page, as does the incomplete escape "/%".
  struct Case {
    const char* path;
    const char* bytes;
  } cases[] = {
      {"", "<p>index</p>"},
      {"/", "<p>index</p>"},
      {"/index.html", "<p>index</p>"},
      {"/index.html/", "<p>index</p>"},
      {"/about", "<p>about</p>"},
      {"/about/", "<p>about</p>"},
      {"/docs", "plain docs"},  // the key itself wins over key/index.html
      {"/docs/index", "<p>docs</p>"},
      {"/a%20b.txt", "spaced"},
      {"/%5fapp/version.json", "{}"},
      {"/some/unknown/path", "<p>index</p>"},
      {"/../../etc/passwd", "<p>index</p>"},
      {"/%", "<p>index</p>"},
      {"//", "<p>index</p>"},
  };
  for (const auto& c : cases) {
    auto asset = assets.resolve(c.path);
    ASSERT_TRUE(asset) << c.path;
    EXPECT_EQ(asset->bytes, c.bytes) << c.path;
  }
}

TEST(AppAssetsTest, TypesAndPolicyByFileName) {
  auto fixture = standard_fixture();
  auto policy = small_policy();
  AppAssets assets(fixture.files(), policy);
  // Only index.html was given a hash, so its script-src has one more source than that of
  // about.html; files that are not HTML carry no policy.
  struct Case {
    const char* path;
    const char* mime;
    const char* csp;  // null: none
  } cases[] = {
      {"/", "text/html", "default-src 'self'; script-src 'self' 'sha256-abc='"},
      {"/about", "text/html", "default-src 'self'; script-src 'self'"},
      {"/_app/immutable/entry/start.abc.js", "text/javascript", nullptr},
      {"/_app/immutable/assets/2.x.css", "text/css", nullptr},
      {"/_app/version.json", "application/json", nullptr},
      {"/a b.txt", "text/plain", nullptr},
  };
  for (const auto& c : cases) {
    auto asset = assets.resolve(c.path);
    ASSERT_TRUE(asset) << c.path;
    EXPECT_EQ(asset->mime_type, c.mime) << c.path;
    // A null `csp` becomes an empty optional, which tells a missing policy apart from an empty
    // one.
    EXPECT_EQ(asset->content_security_policy, c.csp ? std::optional<std::string>(c.csp) : std::nullopt)
        << c.path;
  }
  // A source added while running shows in pages served afterwards.
  EXPECT_FALSE(policy->add_source("connect-src", "http://127.0.0.1:9"));
  // small_policy has default-src but no connect-src, so this source is taken while the one before
  // was turned down; the header below shows no connect-src.
  EXPECT_TRUE(policy->add_source("default-src", "http://127.0.0.1:9"));
  EXPECT_EQ(assets.resolve("/")->content_security_policy,
            "default-src 'self' http://127.0.0.1:9; script-src 'self' 'sha256-abc='");
}

// Without index.html the last fallback finds nothing, while a page reached by an earlier step is
// still served.
TEST(AppAssetsTest, NothingWithoutIndex) {
  FixtureFiles fixture(std::vector<std::pair<std::string, std::string>>{{"about.html", "a"}});
  AppAssets assets(fixture.files(), small_policy());
  EXPECT_TRUE(assets.resolve("/about"));
  EXPECT_FALSE(assets.resolve("/"));
  EXPECT_FALSE(assets.resolve("/unknown"));
}

TEST(BindAppListenersTest, RetriesWhileIpv6HasThePortInUse) {
  int calls = 0;
  auto always_in_use = [&](uint16_t, int* bind_errno) -> Result<UniqueFd> {
    ++calls;
    *bind_errno = EADDRINUSE;
    return fail("in use");
  };
  auto bound = bind_app_listeners(20, always_in_use);
  ASSERT_FALSE(bound);
  EXPECT_EQ(bound.error().text(), "no free loopback port");
  EXPECT_EQ(calls, 20);

  calls = 0;
  auto free_on_third = [&](uint16_t port, int* bind_errno) -> Result<UniqueFd> {
    if (++calls < 3) {
      *bind_errno = EADDRINUSE;
      return fail("in use");
    }
    return listen_on_loopback("127.0.0.1", static_cast<uint16_t>(port == 65535 ? 1 : 0));
  };
  auto third = bind_app_listeners(20, free_on_third);
  ASSERT_TRUE(third);
  EXPECT_EQ(calls, 3);
  EXPECT_TRUE(third->v6.valid());

  auto no_ipv6 = [](uint16_t, int* bind_errno) -> Result<UniqueFd> {
    *bind_errno = EAFNOSUPPORT;
    return fail("no IPv6");
  };
  // EAFNOSUPPORT is not EADDRINUSE, so the bind succeeds with an empty `v6` instead of trying a
  // new port.
  auto v4_only = bind_app_listeners(20, no_ipv6);
  ASSERT_TRUE(v4_only);
  EXPECT_TRUE(v4_only->v4.valid());
  EXPECT_FALSE(v4_only->v6.valid());
}

// Gives each test its own server on a port the system chose. `fixture_` is declared before
// `server_`, so the server is destroyed first, while the files it serves still exist.
class AppServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AppServerConfig config;
    config.files = fixture_.files();
    server_ = AppServer::start(config).value();
    port_ = server_->port();
  }
  std::string fetch(std::string_view request, const std::string& address = "127.0.0.1") {
    return raw_exchange(address, port_, request);
  }

  FixtureFiles fixture_ = standard_fixture();
  std::unique_ptr<AppServer> server_;
  uint16_t port_ = 0;
};

TEST_F(AppServerTest, ServesPagesWithHeadersInOrder) {
  // No file matches "/x/y", so this request also takes the fallback to the index page. The headers
  // are checked by position: adding or moving one in the server's answer breaks this test.
  auto answer = parse_raw_answer(fetch(request_for("GET", "/x/y", port_)));
  EXPECT_EQ(answer.status_line, "HTTP/1.1 200 OK");
  ASSERT_EQ(answer.headers.size(), 6u);
  std::vector<std::string> names;
  for (const auto& header : answer.headers) names.push_back(header.first);
  EXPECT_EQ(names, (std::vector<std::string>{"Content-Type", "Cache-Control", "X-Content-Type-Options",
                                             "Content-Security-Policy", "Content-Length", "Connection"}));
  EXPECT_EQ(answer.headers[0].second, "text/html");
  EXPECT_EQ(answer.headers[1].second, "no-cache");
  EXPECT_EQ(answer.headers[2].second, "nosniff");
  EXPECT_NE(answer.headers[3].second.find("script-src 'self' 'sha256-abc='"), std::string::npos);
  EXPECT_EQ(answer.body, "<p>index</p>");

  // A script goes out without a Content-Security-Policy header; the length 9 is that of "export
  // {}".
  auto script = parse_raw_answer(fetch(request_for("GET", "/_app/immutable/entry/start.abc.js", port_)));
  EXPECT_EQ(script.headers, (AnswerHeaders{{"Content-Type", "text/javascript"},
                                     {"Cache-Control", "no-cache"},
                                     {"X-Content-Type-Options", "nosniff"},
                                     {"Content-Length", "9"},
                                     {"Connection", "close"}}));
}

TEST_F(AppServerTest, QueryAndFragmentAreCut) {
  // All four targets come down to "/about", including those with nothing after the "?" or "#".
  for (const char* target : {"/about?x=1#top", "/about#a?b", "/about?", "/about#"}) {
    EXPECT_EQ(parse_raw_answer(fetch(request_for("GET", target, port_))).body, "<p>about</p>") << target;
  }
  // "#" before "?" cuts there: the rest is no part of the path.
  EXPECT_EQ(parse_raw_answer(fetch(request_for("GET", "/docs#?/index", port_))).body, "plain docs");
}

TEST_F(AppServerTest, RefusesWithEmpty403) {
  std::string port = std::to_string(port_);
  // Methods are compared with their case, so "get" is refused, and Host must be "localhost" in
  // lower case with the server's own port. A missing Host and an empty request line are refused
  // too.
  std::string refused_requests[] = {
      request_for("POST", "/", port_),
      request_for("PUT", "/", port_),
      request_for("get", "/", port_),
      "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\n\r\n",
      "GET / HTTP/1.1\r\nHost: LOCALHOST:" + port + "\r\n\r\n",
      "GET / HTTP/1.1\r\nHost: localhost:" + std::to_string(port_ + 1) + "\r\n\r\n",
      "GET / HTTP/1.1\r\n\r\n",
      "\r\n\r\n",
  };
  for (const auto& request : refused_requests) {
    // The whole answer is compared as text, so a refusal can carry no further header.
    EXPECT_EQ(fetch(request), "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
        << request;
  }
  // Header names match in any case and blanks around the value are dropped. In the second request
  // the matching Host comes after another one and is still accepted.
  std::string accepted_requests[] = {
      "GET / HTTP/1.1\r\nHOST:   localhost:" + port + "  \r\n\r\n",
      "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\nhost: localhost:" + port + "\r\n\r\n",
  };
  for (const auto& request : accepted_requests)
    EXPECT_EQ(parse_raw_answer(fetch(request)).status, 200) << request;
}

TEST_F(AppServerTest, BodiesGet413AndHeadGetsNoBody) {
  // A plain POST gets 403 in the test above; announcing a body turns that into 413, so the length
  // is judged before the method.
  auto too_large = parse_raw_answer(fetch(request_for("POST", "/", port_, "Content-Length: 1\r\n")));
  EXPECT_EQ(too_large.status_line, "HTTP/1.1 413 Content Too Large");

  std::string get = fetch(request_for("GET", "/", port_));
  std::string head = fetch(request_for("HEAD", "/", port_));
  // The HEAD answer with the body appended must equal the GET answer, so the headers,
  // Content-Length included, are the same byte for byte.
  EXPECT_EQ(head + "<p>index</p>", get);
}

TEST_F(AppServerTest, ServesOnIpv6Too) {
  if (!server_->serves_ipv6()) GTEST_SKIP() << "no IPv6 loopback here";
  EXPECT_EQ(parse_raw_answer(fetch(request_for("GET", "/about", port_), "::1")).body, "<p>about</p>");
}

TEST_F(AppServerTest, ConnectSourcesAddedAtRunTimeReachPages) {
  server_->add_connect_source("http://127.0.0.1:4242");
  auto answer = parse_raw_answer(fetch(request_for("GET", "/", port_)));
  // Position 3 is Content-Security-Policy, in the order the header test fixes. The semicolon in
  // the expected text shows that the added source comes last in connect-src.
  std::string policy = answer.headers[3].second;
  EXPECT_NE(policy.find("connect-src 'self' ipc: https://*.live-video.net https://*.kick.com "
                        "http://127.0.0.1:4242;"),
            std::string::npos)
      << policy;
}

// Connections that never send a whole head hold no place: 100 idle or
// half-sent ones, past the cap of 64, keep none of the page's requests out,
// on either listener.
TEST_F(AppServerTest, IdleAndHalfSentConnectionsKeepNoPageOut) {
  std::vector<UniqueFd> held;
  for (int i = 0; i < 100; ++i) {
    held.push_back(connect_to_loopback("127.0.0.1", port_).value());
    // Odd connections send part of a head and even ones nothing; `held` keeps them all open while
    // the pages are fetched.
    if (i % 2) {
      ASSERT_TRUE(write_all(held.back().get(), std::string_view("GET / HTTP/1.1\r\nHost: localh")));
    }
  }
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(parse_raw_answer(fetch(request_for("GET", "/about", port_))).body, "<p>about</p>") << i;
  if (server_->serves_ipv6()) {
    EXPECT_EQ(parse_raw_answer(fetch(request_for("GET", "/", port_), "::1")).status, 200);
  }
  // They are dropped unanswered once the head's deadline passes.
  EXPECT_EQ(read_until_closed(held[1].get()), "");
}

// Builds a policy hash source from a text. The 32-byte digest becomes 44 base64 characters, so 64
// bytes also hold the ending zero that EVP_EncodeBlock writes.
std::string sha256_source(std::string_view text) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  unsigned char base64[64];
  int length = EVP_EncodeBlock(base64, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(base64), static_cast<size_t>(length)) + "'";
}

// The program's own front end: the page's inline start script is allowed by
// exactly its hash, and its files are all there.
TEST(EmbeddedFrontEndTest, PagePolicyHashesItsInlineScript) {
  // The empty configuration keeps its defaults, and with them the embedded front end.
  auto server = AppServer::start({}).value();
  auto page =
      parse_raw_answer(raw_exchange("127.0.0.1", server->port(), request_for("GET", "/", server->port())));
  ASSERT_EQ(page.status, 200);
  std::smatch script;
  // `[\s\S]` matches line breaks too, which "." would not, and the lazy `*?` stops at the first
  // closing tag. Group 1 is the script's exact text, blanks included, since a single changed byte
  // gives another hash.
  ASSERT_TRUE(std::regex_search(page.body, script, std::regex("<script>([\\s\\S]*?)</script>")));
  std::string policy = page.headers[3].second;
  // With "'self'" before the hash and the semicolon straight after it, script-src can hold no
  // other source.
  EXPECT_NE(policy.find("script-src 'self' " + sha256_source(script[1].str()) + ";"), std::string::npos)
      << policy;
  EXPECT_NE(page.body.find("<html lang=\"en\" class=\"starting\">"), std::string::npos);

  std::vector<std::string_view> paths;
  for (const auto& file : embedded_front_end()) paths.push_back(file.path);
  // The bisection in AppAssets depends on this order.
  EXPECT_TRUE(std::is_sorted(paths.begin(), paths.end()));
  for (const char* expected : {"index.html", "favicon.png", "_app/version.json"}) {
    EXPECT_NE(std::find(paths.begin(), paths.end(), expected), paths.end()) << expected;
  }
}

}  // namespace
}  // namespace wq
