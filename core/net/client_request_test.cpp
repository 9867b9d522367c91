/*
 * Drives the HTTP client over loopback and checks both what it delivers and how its failures are
 * worded. A typical test routes a canned answer on a fixture server, starts a request through an
 * agent and reads the body until a read gives zero or an error. Failures before the body come from
 * the start call and carry the method and URL, while later ones come from a read and carry a bare
 * phrase. The later tests cover proxies, certificates and the rules on which addresses a
 * connection or redirect may reach. Proxy variables are put in place before an agent is built.
 */
#include "core/net/client_request.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <thread>

#include "core/base/unique_fd.h"
#include "core/net/json_request.h"
#include "core/testing/fixture_http_server.h"
#include "core/testing/proc_scan.h"
#include "core/testing/scoped_env.h"

namespace wq {
namespace {

using testing::FixtureHttpServer;
using testing::FixtureResponse;
using testing::ScopedEnv;
using namespace std::chrono_literals;

// An agent with short limits that ignores any proxy of the test environment.
std::unique_ptr<HttpAgent> quick_agent(std::chrono::milliseconds stall_limit = 300ms,
                                       std::chrono::milliseconds header_timeout = 60s) {
  // These guards live only until the function returns, so the variables are cleared while the
  // agent is constructed and not while it later runs requests. That is enough only as long as the
  // agent settles its proxy at construction.
  std::vector<std::unique_ptr<ScopedEnv>> cleared;
  for (const char* name :
       {"ALL_PROXY", "all_proxy", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"})
    cleared.push_back(std::make_unique<ScopedEnv>(name, std::nullopt));
  HttpAgentSettings settings;
  settings.stall_limit = stall_limit;
  settings.header_timeout = header_timeout;
  settings.poll = 20ms;
  // The stand-ins here redirect on loopback: the rule that keeps redirects
  // off this computer has a test of its own.
  settings.redirect_address_allowed = {};
  return std::make_unique<HttpAgent>(settings);
}

// Makes a body whose bytes show their position: the values start 0, 138, 25 and repeat every 251
// bytes. As 251 is prime and doesn't divide a buffer size such as 4096, a dropped, repeated or
// swapped block changes the content. Zero bytes occur too, so a body treated as a C string would
// be cut.
std::string pattern(std::size_t size) {
  std::string body(size, '\0');
  for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>((i * 7919) % 251);
  return body;
}

// Reads until a read returns zero, which marks the end of the body. On an error the bytes gathered
// so far are dropped and only the error is returned, so tests that need a partial body call read
// themselves.
Result<std::string> read_all(DownloadReader& reader) {
  std::string out;
  char buffer[4096];
  while (true) {
    auto got = reader.read(buffer);
    if (!got) return fail(got.error());
    if (*got == 0) return out;
    out.append(buffer, *got);
  }
}

// Each test gets a fresh fixture, so routes don't carry over and cancel starts out false. Members
// are destroyed in reverse order, which lets the agent go before the server it talks to.
class ClientRequestTest : public ::testing::Test {
 protected:
  FixtureHttpServer server;
  std::unique_ptr<HttpAgent> agent = quick_agent();
  std::atomic<bool> cancel{false};
};

TEST_F(ClientRequestTest, DownloadsABodyWithItsDeclaredLength) {
  // 307,200 bytes need at least 75 reads of the 4096-byte buffer in read_all, so the test covers
  // joining many pieces and not just a single read.
  const auto body = pattern(300 * 1024);
  server.route("/file", FixtureResponse::text(body));
  auto reader = start_download(*agent, server.url("/file?token=secret"), cancel);
  ASSERT_TRUE(reader.has_value()) << reader.error().text();
  EXPECT_EQ(reader->content_length(), body.size());
  auto got = read_all(*reader);
  ASSERT_TRUE(got.has_value()) << got.error().text();
  EXPECT_EQ(*got, body);
  char byte;
  EXPECT_EQ(reader->read({&byte, 1}).value(), 0u);  // stays at the end
}

TEST_F(ClientRequestTest, EmptyBodyEndsAtOnce) {
  server.route("/empty", FixtureResponse::text(""));
  auto reader = start_download(*agent, server.url("/empty"), cancel);
  ASSERT_TRUE(reader.has_value());
  // Zero is a valid first result and means the end, not a failure. Asking again has to give zero
  // again rather than wait or report an error.
  char buffer[16];
  EXPECT_EQ(reader->read(buffer).value(), 0u);
  EXPECT_EQ(reader->read(buffer).value(), 0u);
}

TEST_F(ClientRequestTest, FailuresBeforeTheBodyNameTheRequestWithoutItsQuery) {
  server.route("/gone", FixtureResponse::text("nope", 404));
  server.route("/broken", FixtureResponse::text("oops", 500));
  // The route points at itself, so the request can only end at the agent's limit on redirects.
  server.route("/loop", FixtureResponse::redirect("/loop"));
  const std::string base = server.url("");
  const struct {
    std::string path;
    std::string message;
  } cases[] = {
      {"/gone?key=1", "the server answered 404 Not Found"},
      {"/broken?key=1", "the server answered 500 Internal Server Error"},
      {"/loop?key=1", "too many redirects"},
  };
  for (const auto& c : cases) {
    auto reader = start_download(*agent, base + c.path, cancel);
    ASSERT_FALSE(reader.has_value()) << c.path;
    // For "/gone?key=1" the question mark is at index 5, so the expected text holds "/gone" and
    // the query must be missing from it.
    EXPECT_EQ(reader.error().text(), "GET " + base + c.path.substr(0, c.path.find('?')) + ": " + c.message);
    EXPECT_FALSE(is_canceled(reader.error()));
  }
}

TEST_F(ClientRequestTest, ConnectionRefusedIsAFailureOfTheRequest) {
  // The URL is taken while the server still runs, because it holds the port. After the stop
  // nothing listens there and the connection is refused.
  const std::string url = server.url("/x");
  server.stop();
  auto reader = start_download(*agent, url, cancel);
  ASSERT_FALSE(reader.has_value());
  // The cause in a short phrase of ours, not the client library's text with
  // its address and milliseconds.
  EXPECT_EQ(reader.error().text(), "GET " + url + ": couldn't connect");
}

// A body that takes longer than the request's whole limit ends with the
// phrase for it, however steadily its bytes come.
TEST_F(ClientRequestTest, AWholeLimitEndsATrickledBodyWithItsPhrase) {
  // The 20 ms gaps stay far below the agent's 300 ms stall limit, so the request's own timeout is
  // what ends this body. Only about 15 of the 400 bytes can arrive before that.
  FixtureResponse trickling = FixtureResponse::text(pattern(400));
  trickling.trickle_bytes = 1;
  trickling.trickle_pause = 20ms;  // 8 s for the whole body
  server.route("/trickle", trickling);
  ClientRequest request;
  request.url = server.url("/trickle");
  request.timeout = 300ms;
  auto response = start_request(*agent, std::move(request), cancel);
  // The headers come well within the limit, so the start succeeds and the timeout shows up in a
  // later read, without the method and URL in front.
  ASSERT_TRUE(response) << response.error().text();
  auto body = read_all(response->body);
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error().text(), "no whole answer in time");
}

TEST_F(ClientRequestTest, NoAnswerWithinTheHeaderLimitFails) {
  // A socket that listens but never answers: the connection is made, no
  // headers ever come.
  UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // The port stays zero, which makes bind pick a free one; getsockname then fills in the real port
  // for the URL. The backlog given to listen lets the kernel complete the connection although
  // accept is never called.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener.get(), 4), 0);
  socklen_t size = sizeof address;
  ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &size);
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/silent";
  // Only the header limit is shortened here. It is below the stall limit of 300 ms, and the
  // expected message names its 200 ms.
  auto impatient = quick_agent(300ms, 200ms);
  auto reader = start_download(*impatient, url, cancel);
  ASSERT_FALSE(reader.has_value());
  EXPECT_EQ(reader.error().text(), "GET " + url + ": no answer within 200 ms");
}

TEST_F(ClientRequestTest, FollowsRedirects) {
  server.route("/old", FixtureResponse::redirect("/new"));
  server.route("/new", FixtureResponse::text("moved here"));
  EXPECT_EQ(http_get_limited(*agent, server.url("/old"), 100, cancel).value(), "moved here");
}

TEST_F(ClientRequestTest, SilenceAfterTheHeadersStalls) {
  // stall_after counts body bytes sent before the server goes silent: none in the first case, 1000
  // of 5000 in the second. Both send their headers, so the start must succeed and the stall must
  // come out of read_all.
  FixtureResponse headers_only = FixtureResponse::text(pattern(5000));
  headers_only.stall_after = 0;
  FixtureResponse halfway = FixtureResponse::text(pattern(5000));
  halfway.stall_after = 1000;
  server.route("/headers-only", headers_only);
  server.route("/halfway", halfway);
  for (const char* path : {"/headers-only", "/halfway"}) {
    auto reader = start_download(*agent, server.url(path), cancel);
    ASSERT_TRUE(reader.has_value()) << path;
    auto got = read_all(*reader);
    ASSERT_FALSE(got.has_value()) << path;
    EXPECT_EQ(got.error().text(), "the download stalled") << path;
  }
}

TEST_F(ClientRequestTest, ATrickleSlowerThanTheWholeStallLimitNeverStalls) {
  // 30 pieces 50 ms apart take 1.5 s in all, longer than the 1 s stall
  // limit: silence is measured per read, not over the download.
  FixtureResponse trickle = FixtureResponse::text(pattern(30));
  trickle.trickle_bytes = 1;
  trickle.trickle_pause = 50ms;
  server.route("/trickle", trickle);
  // The body limit of 30 below equals the body's size, so the stall limit is the only setting
  // under strain in this test.
  auto one_second = quick_agent(1s);
  EXPECT_EQ(http_get_limited(*one_second, server.url("/trickle"), 30, cancel).value(), pattern(30));
}

TEST_F(ClientRequestTest, ABodyCutShortFailsWithoutLookingCanceled) {
  FixtureResponse cut = FixtureResponse::text(pattern(500));
  // The server promises 1000 bytes and sends 500, so the end of the connection must not pass for
  // the end of the body. The limit of 5000 is above both numbers and plays no part.
  cut.declared_length = 1000;
  server.route("/cut", cut);
  auto got = http_get_limited(*agent, server.url("/cut"), 5000, cancel);
  ASSERT_FALSE(got.has_value());
  EXPECT_FALSE(is_canceled(got.error()));
  EXPECT_EQ(got.error().text(), "the answer ended before all of it came");
}

// What goes wrong below HTTP is said in a phrase of ours, never in the
// client library's words: a server that answers with something that isn't
// HTTP at all.
TEST_F(ClientRequestTest, AnAnswerThatIsntHttpIsSaidSo) {
  UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener.get(), 4), 0);
  socklen_t size = sizeof address;
  ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &size);
  // The answer needs a thread of its own because start_download blocks this one until something
  // comes back.
  std::thread answering([&] {
    UniqueFd connection(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    // The request is received before the reply goes out. Closing a socket with unread data can
    // reset the connection, and the client might then see the reset instead of the noise.
    char request[4096];
    (void)::recv(connection.get(), request, sizeof request, 0);
    const std::string_view noise = "SSH-2.0-OpenSSH_9.2\r\n";
    (void)::send(connection.get(), noise.data(), noise.size(), MSG_NOSIGNAL);
  });
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
  auto reader = start_download(*agent, url, cancel);
  // Joined before the first ASSERT, since a failed ASSERT returns from the test and destroying a
  // thread that is still joinable ends the process.
  answering.join();
  ASSERT_FALSE(reader.has_value());
  EXPECT_EQ(reader.error().text(), "GET " + url + ": the server's answer isn't HTTP");
}

TEST_F(ClientRequestTest, LimitedGetTakesExactlyTheLimit) {
  server.route("/doc", FixtureResponse::text(pattern(1000)));
  // The limit is inclusive: 1000 bytes pass a limit of 1000 and fail one of 999. The message for
  // the second case starts with the URL, without its query and without a method.
  EXPECT_EQ(http_get_limited(*agent, server.url("/doc?x=1"), 1000, cancel).value(), pattern(1000));
  auto over = http_get_limited(*agent, server.url("/doc?x=1"), 999, cancel);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().text(), server.url("/doc") + " is larger than expected");
}

TEST_F(ClientRequestTest, CancelBeforeTheFirstReadDeliversNothing) {
  server.route("/file", FixtureResponse::text(pattern(1000)));
  auto reader = start_download(*agent, server.url("/file"), cancel);
  ASSERT_TRUE(reader.has_value());
  // The headers are in and some of the body may have arrived too, yet the next read has to report
  // the cancel rather than hand over those bytes.
  cancel = true;
  char buffer[100];
  auto got = reader->read(buffer);
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(is_canceled(got.error()));
  // Callers add context as an error travels up. The check for a cancel has to survive that, or a
  // canceled download would be reported as a failed one.
  Error wrapped = got.error();
  wrapped.context("download the model").context("set up");
  EXPECT_TRUE(is_canceled(wrapped));
}

TEST_F(ClientRequestTest, CancelWhileWaitingForTheNetwork) {
  FixtureResponse halfway = FixtureResponse::text(pattern(5000));
  halfway.stall_after = 1000;
  server.route("/halfway", halfway);
  auto patient = quick_agent(60s);  // only the cancel can end this read
  auto reader = start_download(*patient, server.url("/halfway"), cancel);
  ASSERT_TRUE(reader.has_value());
  std::string first(1000, '\0');
  std::size_t got_bytes = 0;
  // A read may return fewer bytes than asked for, so this loops until the 1000 bytes sent before
  // the stall are used up. After that the next read has nothing left to return and must wait.
  while (got_bytes < first.size())
    got_bytes += reader->read({first.data() + got_bytes, first.size() - got_bytes}).value();
  // The flag may be set before the read begins or while it waits. Both orders must end in a
  // cancel, so the test needs no sleep to line the threads up.
  std::thread canceler([&] { cancel = true; });
  char buffer[100];
  auto got = reader->read(buffer);
  canceler.join();
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(is_canceled(got.error()));
}

TEST_F(ClientRequestTest, DroppingTheReaderEndsTheTransfer) {
  // The server stops after 2 MiB of a 10 MiB body, so the transfer can't finish by itself. The
  // inner block destroys the reader after one small read, with the transfer still open.
  FixtureResponse stalled = FixtureResponse::text(pattern(10 * 1024 * 1024));
  stalled.stall_after = 2 * 1024 * 1024;
  server.route("/big", stalled);
  {
    auto reader = start_download(*agent, server.url("/big"), cancel);
    ASSERT_TRUE(reader.has_value());
    char buffer[100];
    ASSERT_GT(reader->read(buffer).value(), 0u);
  }
  // The server notices the closed connection a little later on its side, so the count is polled
  // instead of being checked once.
  EXPECT_TRUE(testing::eventually([&] { return server.open_connections() == 0; }));
}

TEST_F(ClientRequestTest, FetchSendsMethodHeadersAndBody) {
  // The handler echoes what reached the server, so one comparison covers method, header and body.
  // It looks up "client-id" although the request says "Client-Id", as header names ignore case.
  // Status 201 shows that a success other than 200 is passed on unchanged.
  server.route("/gql", [](const testing::FixtureRequest& request) {
    return FixtureResponse::text(request.method + " " + request.header("client-id") + " " + request.body,
                                 201);
  });
  ClientRequest request;
  request.method = "POST";
  request.url = server.url("/gql");
  request.headers = {{"Client-Id", "abc"}, {"Content-Type", "application/json"}};
  request.body = R"({"query":"x"})";
  auto answer = fetch(*agent, request, 1000, cancel);
  ASSERT_TRUE(answer.has_value()) << answer.error().text();
  EXPECT_EQ(answer->status, 201);
  EXPECT_EQ(answer->body, R"(POST abc {"query":"x"})");
  EXPECT_EQ(server.requests().back().header("content-type"), "application/json");
}

TEST_F(ClientRequestTest, ErrorStatusesCanBeRead) {
  server.route("/missing", FixtureResponse::text("no such thing", 404));
  ClientRequest request;
  request.url = server.url("/missing");
  // With this off, a 404 is an ordinary answer whose status and body reach the caller. Through
  // start_download the same status is an error.
  request.fail_on_error_status = false;
  auto answer = fetch(*agent, request, 1000, cancel);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->status, 404);
  EXPECT_EQ(answer->body, "no such thing");
}

TEST_F(ClientRequestTest, ManyDownloadsAtOnceShareTheAgent) {
  server.route("/part", FixtureResponse::text(pattern(100 * 1024)));
  // Eight threads on a busy test machine can pause longer than the short
  // stall limit; this test is about sharing the agent, not about stalls.
  auto patient = quick_agent(10s);
  std::vector<std::thread> threads;
  // Eight threads with three rounds each must give 24. A failed download becomes an empty string
  // through value_or, so it counts as a mismatch rather than stopping its thread.
  std::atomic<int> good{0};
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      for (int round = 0; round < 3; ++round)
        if (http_get_limited(*patient, server.url("/part"), 200 * 1024, cancel).value_or("") ==
            pattern(100 * 1024))
          ++good;
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(good, 24);
}

TEST(HttpProxy, TheEnvironmentNamesTheProxyInItsOrder) {
  const char* names[] = {"ALL_PROXY", "all_proxy", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"};
  const struct {
    std::vector<std::pair<const char*, const char*>> set;
    std::optional<std::string> proxy;
  } cases[] = {
      {{}, std::nullopt},
      {{{"http_proxy", "http://h:1"}}, "http://h:1"},
      {{{"HTTP_PROXY", "http://h:1"}, {"https_proxy", "http://s:2"}}, "http://s:2"},
      {{{"all_proxy", "socks5://a:3"}, {"HTTPS_PROXY", "http://s:2"}}, "socks5://a:3"},
      {{{"ALL_PROXY", ""}, {"HTTP_PROXY", "http://h:1"}}, "http://h:1"},
  };
  for (const auto& c : cases) {
    std::vector<std::unique_ptr<ScopedEnv>> env;
    // All six names are cleared before the row's own are set, so a proxy from the surrounding
    // environment can't decide the result.
    for (const char* name : names) env.push_back(std::make_unique<ScopedEnv>(name, std::nullopt));
    for (const auto& [name, value] : c.set) env.push_back(std::make_unique<ScopedEnv>(name, value));
    EXPECT_EQ(proxy_from_environment(), c.proxy);
  }
}

TEST(HttpProxy, RequestsGoThroughTheProxyExceptForNoProxyHosts) {
  FixtureHttpServer proxy;
  proxy.route("/through", FixtureResponse::text("from the proxy"));
  FixtureHttpServer direct;
  direct.route("/direct", FixtureResponse::text("direct"));
  std::atomic<bool> cancel{false};
  {
    ScopedEnv all("ALL_PROXY", std::nullopt), https("HTTPS_PROXY", std::nullopt);
    // NO_PROXY names an address this request doesn't use, so the proxy applies. Names under
    // .invalid are reserved and don't resolve, which means that the answer can only have come
    // through the proxy.
    ScopedEnv http("HTTP_PROXY", proxy.url("")), no("NO_PROXY", "127.0.0.2");
    HttpAgent agent;
    EXPECT_EQ(http_get_limited(agent, "http://wq-fixture.invalid/through", 100, cancel).value(),
              "from the proxy");
    // A request to an HTTP proxy carries the whole URL as its target, not just the path.
    EXPECT_EQ(proxy.requests().back().target, "http://wq-fixture.invalid/through");
  }
  {
    ScopedEnv all("ALL_PROXY", std::nullopt), https("HTTPS_PROXY", std::nullopt);
    // Nothing is expected to listen on port 1, so the request succeeds only if NO_PROXY really
    // makes it skip the proxy.
    ScopedEnv http("HTTP_PROXY", "http://127.0.0.1:1"), no("NO_PROXY", "127.0.0.1");
    HttpAgent agent;
    EXPECT_EQ(http_get_limited(agent, direct.url("/direct"), 100, cancel).value(), "direct");
  }
}

TEST(UrlWithoutQuery, CutsAtTheFirstQuestionMark) {
  EXPECT_EQ(url_without_query("https://h/p?a=1?b"), "https://h/p");
  EXPECT_EQ(url_without_query("https://h/p"), "https://h/p");
  EXPECT_EQ(url_without_query("?x"), "");
}

}  // namespace
}  // namespace wq

namespace wq {
namespace {

TEST(HttpsAgent, TrustsOnlyWhatItIsToldToTrust) {
  testing::FixtureHttpServer server({.https = true});
  server.route("/feed", testing::FixtureResponse::text("signed feed"));
  std::atomic<bool> cancel{false};
  std::vector<std::unique_ptr<testing::ScopedEnv>> cleared;
  for (const char* name :
       {"ALL_PROXY", "all_proxy", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"})
    cleared.push_back(std::make_unique<testing::ScopedEnv>(name, std::nullopt));

  // The fixture's own authority is handed over as a file. The server is then asked both through
  // its usual URL and by the name localhost, and both must be accepted.
  HttpAgentSettings trusting;
  trusting.ca_file = server.ca_file().string();
  HttpAgent agent(trusting);
  EXPECT_EQ(http_get_limited(agent, server.url("/feed"), 100, cancel).value(), "signed feed");
  EXPECT_EQ(
      http_get_limited(agent, "https://localhost:" + std::to_string(server.port()) + "/feed", 100, cancel)
          .value(),
      "signed feed");

  // The system's authorities do not know the test authority: refused.
  HttpAgent stranger;
  auto refused = http_get_limited(stranger, server.url("/feed"), 100, cancel);
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().text().starts_with("GET " + server.url("/feed") + ": "))
      << refused.error().text();
  // Only the word "certificate" is required after the method and URL, which leaves the rest of the
  // phrase free to change.
  EXPECT_NE(refused.error().text().find("certificate"), std::string::npos) << refused.error().text();
}

}  // namespace
}  // namespace wq

namespace wq {
namespace {

TEST(AddressCheck, EveryConnectionIsJudgedRedirectHopsToo) {
  std::vector<std::unique_ptr<ScopedEnv>> cleared;
  for (const char* name :
       {"ALL_PROXY", "all_proxy", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"})
    cleared.push_back(std::make_unique<ScopedEnv>(name, std::nullopt));
  FixtureHttpServer server;
  server.route("/picture", FixtureResponse::text("bytes"));
  // "localhost" is another host than 127.0.0.1, so the hop opens a connection of its own.
  server.route("/hop",
               FixtureResponse::redirect("http://localhost:" + std::to_string(server.port()) + "/picture"));
  std::atomic<bool> cancel{false};
  // Counts the addresses judged so far and is shared by the agents below, so it has to go back to
  // zero before each new one.
  std::atomic<int> judged{0};
  auto agent_allowing = [&](int connections) {
    HttpAgentSettings settings;
    // Allows the first given number of connections and refuses the rest. The limit is captured by
    // value because the rule outlives the call to agent_allowing, while the counter belongs to the
    // test and is captured by reference.
    settings.address_allowed = [&judged, connections](const IpAddress&) { return ++judged <= connections; };
    // Turned off so that a refusal on the hop can only come from address_allowed.
    settings.redirect_address_allowed = {};
    return std::make_unique<HttpAgent>(settings);
  };

  EXPECT_EQ(http_get_limited(*agent_allowing(1), server.url("/picture"), 100, cancel).value_or("failed"),
            "bytes");
  judged = 0;
  EXPECT_FALSE(http_get_limited(*agent_allowing(0), server.url("/picture"), 100, cancel));
  judged = 0;
  // The first connection is number 1 and passes; the hop to localhost is number 2 and is refused.
  // The count is checked as at least 2 because localhost can stand for more than one address.
  EXPECT_FALSE(http_get_limited(*agent_allowing(1), server.url("/hop"), 100, cancel));
  EXPECT_GE(judged.load(), 2);
  judged = 0;
  EXPECT_EQ(http_get_limited(*agent_allowing(9), server.url("/hop"), 100, cancel).value_or("failed"),
            "bytes");
}

// An outside service's answer can't send a request to this computer or the
// local network, nor take an https request down to http: the spy on
// loopback that each redirect names must hear nothing, and the refusal is
// final rather than a hiccup to ask again.
TEST(RedirectRule, NoHopToThisComputerNorDownToHttp) {
  std::vector<std::unique_ptr<ScopedEnv>> cleared;
  for (const char* name :
       {"ALL_PROXY", "all_proxy", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"})
    cleared.push_back(std::make_unique<ScopedEnv>(name, std::nullopt));
  FixtureHttpServer spy;
  spy.route("/", FixtureResponse::text("{}"));
  FixtureHttpServer site;
  FixtureHttpServer secure_site(testing::FixtureServerOptions{.https = true});
  const std::string spy_port = std::to_string(spy.port());
  const std::string local(kLocalLinkRefused);
  // One redirect to refuse: where it points, its status code, whether the HTTPS server sends it,
  // and the phrase expected at the end of the error.
  struct Case {
    std::string location;
    int status;
    bool https;
    std::string refusal;
  };
  const std::vector<Case> cases = {
      {"http://127.0.0.2:" + spy_port + "/gql", 302, false, local},
      {"http://127.0.0.1:" + spy_port + "/gql", 307, false, local},
      {"http://[::1]:" + spy_port + "/gql", 308, false, local},
      {"http://192.168.1.20/gql", 302, false, local},
      {"http://localhost:" + spy_port + "/gql", 301, false, local},
      {"http://LocalHost.:" + spy_port + "/gql", 303, false, local},
      // A name that stands for this computer is refused as its hop connects.
      {"http://spy.example:" + spy_port + "/gql", 307, false, local},
      {"http://gql.example/gql", 302, true, "a redirect from https down to http"},
  };
  HttpAgentSettings settings;  // the rule every program agent has
  settings.ca_file = secure_site.ca_file().string();
  settings.poll = 20ms;
  HttpAgent agent(settings);
  std::atomic<bool> cancel{false};
  for (size_t index = 0; index < cases.size(); ++index) {
    const Case& each = cases[index];
    FixtureHttpServer& answering = each.https ? secure_site : site;
    const std::string path = "/case" + std::to_string(index);
    answering.route(path, FixtureResponse::redirect(each.location, each.status));
    ClientRequest request;
    request.method = "POST";
    request.url = answering.url(path);
    request.body = "{\"query\":1}";
    // Ties spy.example to loopback without a DNS lookup. The name itself looks harmless, so that
    // row is refused only if the address behind it is judged as well.
    request.pinned = PinnedHost{"spy.example", spy.port(), {IpAddress::v4_of(127, 0, 0, 1)}};
    auto answer = start_request(agent, std::move(request), cancel);
    ASSERT_FALSE(answer) << each.location;
    // The flag is expected in every row, including the step from https down to http, where the
    // address isn't the reason.
    EXPECT_TRUE(answer.error().is_not_public()) << each.location;
    EXPECT_EQ(answer.error().text(), "POST " + answering.url(path) + ": " + each.refusal) << each.location;

    // Asks the same path through the JSON layer, this time without the pinned host. Only the kind
    // of error is checked here, not its wording.
    JsonRequest chat;
    chat.url = answering.url(path);
    chat.body = nlohmann::json{{"query", 1}};
    auto asked = request_json(chat, cancel, agent);
    ASSERT_FALSE(asked) << each.location;
    EXPECT_FALSE(asked.error().is_transient()) << each.location;
  }
  EXPECT_TRUE(spy.requests().empty()) << spy.requests().size() << " requests reached the spy";

  // A redirect to a public place is still followed (here as far as the
  // refused connection to a documentation address would go, which the rule
  // allows; so a stand-in's own path is used instead with the rule off).
  site.route("/public", FixtureResponse::redirect("/moved"));
  site.route("/moved", FixtureResponse::text("moved"));
  HttpAgentSettings loopback = settings;
  loopback.redirect_address_allowed = [](const IpAddress& address) {
    return is_public_address(address) || address == IpAddress::v4_of(127, 0, 0, 1);
  };
  HttpAgent allowing(loopback);
  EXPECT_EQ(http_get_limited(allowing, site.url("/public"), 100, cancel).value_or("failed"), "moved");
}

}  // namespace
}  // namespace wq

namespace wq {
namespace {

// NO_PROXY sends its hosts direct even while a proxy is set, so the rules
// that keep connections off this computer judge every connection that isn't
// the proxy's own: a chat service's redirect to a name that stands for this
// computer (spy.example, pinned to loopback as a line of /etc/hosts would)
// and a Kick playlist address on loopback reach nothing, the proxy here
// being dead and NO_PROXY naming both.
TEST(RedirectRule, DirectConnectionsAreJudgedBehindAProxyToo) {
  FixtureHttpServer spy;
  spy.route("/gql", FixtureResponse::text("{}"));
  FixtureHttpServer site;
  const std::string spy_port = std::to_string(spy.port());
  site.route("/gql", FixtureResponse::redirect("http://spy.example:" + spy_port + "/gql"));
  std::vector<std::unique_ptr<ScopedEnv>> env;
  // HTTP_PROXY and NO_PROXY are missing from this list because they get their own values right
  // after it.
  for (const char* name : {"ALL_PROXY", "all_proxy", "HTTPS_PROXY", "https_proxy", "http_proxy", "no_proxy"})
    env.push_back(std::make_unique<ScopedEnv>(name, std::nullopt));
  env.push_back(std::make_unique<ScopedEnv>("HTTP_PROXY", "http://127.0.0.1:1"));
  env.push_back(std::make_unique<ScopedEnv>("NO_PROXY", "127.0.0.1,spy.example"));
  std::atomic<bool> cancel{false};

  HttpAgent agent;  // the rule every program agent has
  ClientRequest request;
  request.method = "POST";
  request.url = site.url("/gql");
  request.body = "{\"query\":1}";
  request.pinned = PinnedHost{"spy.example", spy.port(), {IpAddress::v4_of(127, 0, 0, 1)}};
  auto answer = start_request(agent, std::move(request), cancel);
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().is_not_public()) << answer.error().text();
  EXPECT_EQ(answer.error().text(), "POST " + site.url("/gql") + ": " + std::string(kLocalLinkRefused));
  // The site itself is on loopback and was still reached, so the default rule judges redirect hops
  // and not the address the caller asked for. A count of exactly one also shows that the refusal
  // wasn't followed by a retry.
  EXPECT_EQ(site.requests().size(), 1u);

  HttpAgentSettings playlists;
  // Unlike the redirect rule, address_allowed applies to the first connection too, so the spy's
  // own URL is refused without a redirect.
  playlists.address_allowed = is_public_address;
  HttpAgent judging(playlists);
  EXPECT_FALSE(http_get_limited(judging, spy.url("/gql"), 100, cancel));
  EXPECT_TRUE(spy.requests().empty()) << spy.requests().size() << " requests reached the spy";
}

// The proxy itself is connected to whatever the rules say of its address:
// an agent that judges every address still reaches a site through a proxy
// on loopback.
TEST(HttpProxy, AJudgingAgentStillReachesItsProxy) {
  FixtureHttpServer proxy;
  proxy.route("/through", FixtureResponse::text("from the proxy"));
  std::vector<std::unique_ptr<ScopedEnv>> env;
  for (const char* name : {"ALL_PROXY", "all_proxy", "HTTPS_PROXY", "https_proxy", "http_proxy", "no_proxy"})
    env.push_back(std::make_unique<ScopedEnv>(name, std::nullopt));
  env.push_back(std::make_unique<ScopedEnv>("HTTP_PROXY", proxy.url("")));
  // Names an address that isn't requested here, so the request has to take the proxy.
  env.push_back(std::make_unique<ScopedEnv>("NO_PROXY", "127.0.0.2"));
  HttpAgentSettings settings;
  settings.address_allowed = is_public_address;
  HttpAgent agent(settings);
  std::atomic<bool> cancel{false};
  EXPECT_EQ(http_get_limited(agent, "http://wq-fixture.invalid/through", 100, cancel).value_or("failed"),
            "from the proxy");
}

}  // namespace
}  // namespace wq
