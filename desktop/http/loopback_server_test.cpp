#include "desktop/http/loopback_server.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <mutex>
#include <set>
#include <span>
#include <thread>

#include "desktop/http/testing/raw_http.h"

namespace wq {
namespace {

using testing::parse_raw_answer;
using testing::raw_exchange;
using testing::read_until_closed;
using testing::server_end_sends_at_once;
using HeaderLines = std::vector<std::pair<std::string, std::string>>;

// A body reader that gives a fixed text however much was announced.
class ShortBody : public BodyReader {
 public:
  Result<size_t> read(std::span<char> into) override { return inner_.read(into); }

 private:
  MemoryBody inner_{"short"};
};

// The ways the engine serves a route's connections.
struct Mode {
  const char* name;
  bool heads_first;
  bool from_loop;
  int loops = 1;
  void apply(LoopbackServerOptions& options) const {
    options.read_heads_first = heads_first;
    options.answers_from_loop = from_loop;
    options.answer_loops = loops;
  }
};
constexpr Mode kModes[] = {{"heads read by the connection", false, false},
                           {"heads read first", true, false},
                           {"answered from the accept loop", true, true},
                           {"answered from two loops", true, true, 2}};
// The modes that answer from their loops.
constexpr std::span<const Mode> kLoopModes(kModes + 2, 2);

// Far more than the sockets between a server and a client hold.
constexpr size_t kBigBody = 48 << 20;

// Records every request its route sees and answers "hello" (or a body that
// ends early for the target "/short").
struct RecordingServer {
  struct Seen {
    std::mutex mutex;
    std::vector<HttpRequest> requests;
  };
  std::shared_ptr<Seen> seen = std::make_shared<Seen>();
  std::unique_ptr<LoopbackServer> server;

  explicit RecordingServer(LoopbackServerOptions options = {"test-server", 64}) {
    auto listener = listen_on_loopback("127.0.0.1", 0);
    EXPECT_TRUE(listener);
    auto route = std::make_shared<const RouteHandler>([seen = seen](const HttpRequest& request) {
      {
        std::lock_guard lock(seen->mutex);
        seen->requests.push_back(request);
      }
      if (request.target == "/throw") throw std::runtime_error("the route broke");
      if (request.target == "/long") return HttpResponse::with_bytes(200, {}, std::string(kBigBody, 'b'));
      if (request.target == "/short") {
        HttpResponse response;
        response.headers = {{"X-Kind", "short"}};
        response.body = std::make_unique<ShortBody>();
        response.length = 1000;
        return response;
      }
      return HttpResponse::with_bytes(200, {{"Content-Type", "text/plain"}, {"X-Second", "2"}}, "hello");
    });
    server = LoopbackServer::start(std::move(*listener), std::move(options), route).value();
  }

  uint16_t port() const { return server->port(); }
  std::string exchange(std::string_view request) const { return raw_exchange("127.0.0.1", port(), request); }
  std::vector<HttpRequest> requests() const {
    std::lock_guard lock(seen->mutex);
    return seen->requests;
  }
};

TEST(LoopbackServerTest, OneRequestReachesTheRouteAndIsAnsweredAndClosed) {
  RecordingServer server;
  // Keep-alive asked for and a second request pipelined: still one answer.
  std::string bytes = server.exchange(
      "GET /x HTTP/1.1\r\nHost: localhost:7\r\nConnection: keep-alive\r\n\r\n"
      "GET /y HTTP/1.1\r\n\r\n");
  EXPECT_EQ(bytes,
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nX-Second: 2\r\n"
            "Content-Length: 5\r\nConnection: close\r\n\r\nhello");
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/x");
  EXPECT_EQ(requests[0].headers, (HeaderLines{{"Host", "localhost:7"}, {"Connection", "keep-alive"}}));
}

TEST(LoopbackServerTest, HeadGetsTheSameHeadWithoutBody) {
  RecordingServer server;
  std::string get = server.exchange("GET / HTTP/1.1\r\n\r\n");
  std::string head = server.exchange("HEAD / HTTP/1.1\r\n\r\n");
  EXPECT_EQ(head + "hello", get);
}

TEST(LoopbackServerTest, AnnouncedBodiesGet413WithoutTheRoute) {
  RecordingServer server;
  struct Case {
    const char* value;
    bool refused;
  } cases[] = {{"1", true},
               {"18446744073709551615", true},
               {"0", false},
               {"+0", false},
               {"00", false},
               {"-1", false},
               {"1x", false},
               {"", false},
               {"99999999999999999999", false}};
  size_t routed = 0;
  for (const auto& c : cases) {
    auto answer = parse_raw_answer(
        server.exchange(std::string("POST / HTTP/1.1\r\nContent-Length: ") + c.value + "\r\n\r\n"));
    if (c.refused) {
      EXPECT_EQ(answer.status_line, "HTTP/1.1 413 Content Too Large") << c.value;
      EXPECT_EQ(answer.headers, (HeaderLines{{"Content-Length", "0"}, {"Connection", "close"}}));
    } else {
      EXPECT_EQ(answer.status, 200) << c.value;
      ++routed;
    }
  }
  EXPECT_EQ(server.requests().size(), routed);
}

TEST(LoopbackServerTest, BodyShorterThanAnnouncedEndsTheConnection) {
  RecordingServer server;
  auto answer = parse_raw_answer(server.exchange("GET /short HTTP/1.1\r\n\r\n"));
  EXPECT_EQ(answer.headers,
            (HeaderLines{{"X-Kind", "short"}, {"Content-Length", "1000"}, {"Connection", "close"}}));
  EXPECT_EQ(answer.body, "short");
}

TEST(LoopbackServerTest, BadHeadsAreClosedWithoutAnswer) {
  RecordingServer server;
  EXPECT_EQ(server.exchange("GET /\xff HTTP/1.1\r\n\r\n"), "");
  EXPECT_EQ(server.exchange("GET / HTTP/1.1\r\nX: \xc0\xaf\r\n\r\n"), "");
  EXPECT_TRUE(server.requests().empty());
  // An empty request (the peer shut its side at once) reaches the route.
  auto socket = connect_to_loopback("127.0.0.1", server.port()).value();
  ::shutdown(socket.get(), SHUT_WR);
  EXPECT_EQ(parse_raw_answer(read_until_closed(socket.get())).status, 200);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].method, "");
  EXPECT_EQ(server.requests()[0].target, "/");
}

TEST(LoopbackServerTest, HugeHeadIsCutAtTheBudget) {
  RecordingServer server;
  std::string filler(1000, 'v');
  std::string head = "GET /big HTTP/1.1\r\n";
  for (int i = 0; i < 100; ++i) head += "X-" + std::to_string(i) + ": " + filler + "\r\n";
  head += "\r\n";
  // The client may see a reset, since the bytes past the budget are never
  // read; the route still saw what fitted.
  (void)server.exchange(head);
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/big");
  size_t consumed = std::string("GET /big HTTP/1.1\r\n").size();
  for (const auto& [name, value] : requests[0].headers) consumed += name.size() + 2 + value.size() + 2;
  EXPECT_LE(consumed, HeadReader::kHeadBudget + 2);  // the cut line has no line end
  EXPECT_GT(consumed, HeadReader::kHeadBudget - 1010);
  // The last header is the one the budget cut.
  EXPECT_LT(requests[0].headers.back().second.size(), filler.size());
}

TEST(LoopbackServerTest, IdleClientsAreDroppedWithoutBytesAndOthersServed) {
  RecordingServer server({"test-server", 64, std::chrono::milliseconds(200)});
  auto idle = connect_to_loopback("127.0.0.1", server.port()).value();
  auto stalled = connect_to_loopback("127.0.0.1", server.port()).value();
  ASSERT_TRUE(write_all(stalled.get(), std::string_view("GET /stalled HTTP/1.1\r\nHost: x")));
  // Both slow clients hold threads; a third client is served meanwhile.
  EXPECT_EQ(parse_raw_answer(server.exchange("GET /other HTTP/1.1\r\n\r\n")).status, 200);
  EXPECT_EQ(read_until_closed(idle.get()), "");
  EXPECT_EQ(read_until_closed(stalled.get()), "");
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/other");
}

TEST(LoopbackServerTest, ATricklingHeadRunsOutOfTimeAsAWhole) {
  // Each byte comes well within the timeout, but the head as a whole does not.
  RecordingServer server({"test-server", 64, std::chrono::milliseconds(300)});
  auto trickler = connect_to_loopback("127.0.0.1", server.port()).value();
  std::string_view head = "GET /slow HTTP/1.1\r\nHost: localhost:7\r\nX-Filler: aaaaaaaaaa\r\n\r\n";
  // Writes start failing once the server has dropped the connection.
  for (char byte : head) {
    if (!write_all(trickler.get(), std::string_view(&byte, 1))) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // Closed without an answer, and the route saw no request.
  EXPECT_EQ(read_until_closed(trickler.get()), "");
  EXPECT_TRUE(server.requests().empty());
}

TEST(LoopbackServerTest, ConnectionsOverTheCapGetTheFixed503) {
  RecordingServer server({"test-server", 3});
  std::vector<UniqueFd> idle;
  for (int i = 0; i < 3; ++i) idle.push_back(connect_to_loopback("127.0.0.1", server.port()).value());
  // The accept loop takes connections in order, so the fourth is over the cap.
  std::string refused = server.exchange("GET / HTTP/1.1\r\n\r\n");
  EXPECT_EQ(refused, kServiceUnavailableAnswer);
  EXPECT_EQ(refused.size(), 74u);

  // Once a place is free, connections are served again. The place is given
  // back as the connection thread's last act, so a few refusals may come
  // first.
  ::shutdown(idle[0].get(), SHUT_WR);
  EXPECT_EQ(parse_raw_answer(read_until_closed(idle[0].get())).status, 200);
  int status = 0;
  for (int attempt = 0; attempt < 1000 && status != 200; ++attempt) {
    status = parse_raw_answer(server.exchange("GET / HTTP/1.1\r\n\r\n")).status;
    if (status != 200) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(status, 200);
}

// A connection's writes go out as they are made: with small writes held
// until the client acknowledges the last (the kernel's default), a page
// whose calls are answered back to back got its second answer only after
// the client's delayed acknowledgement, 40 ms later.
TEST(LoopbackServerTest, ConnectionsSendSmallWritesAtOnce) {
  for (Mode mode : kModes) {
    SCOPED_TRACE(mode.name);
    LoopbackServerOptions options{"test-server", 64};
    mode.apply(options);
    RecordingServer server(options);
    auto client = connect_to_loopback("127.0.0.1", server.port());
    ASSERT_TRUE(client);
    // A head begun and not ended keeps the connection open on the server.
    ASSERT_TRUE(write_all(client->get(), std::string_view("GET / HTTP/1.1\r\n")));
    EXPECT_EQ(server_end_sends_at_once(client->get()), std::optional<bool>(true));
  }
}

TEST(LoopbackServerTest, StatusLinesUseTheirReasonPhrases) {
  struct Case {
    uint16_t status;
    std::string_view line;
  } cases[] = {{206, "HTTP/1.1 206 Partial Content"},
               {404, "HTTP/1.1 404 Not Found"},
               {405, "HTTP/1.1 405 Method Not Allowed"},
               {416, "HTTP/1.1 416 Range Not Satisfiable"},
               {500, "HTTP/1.1 500 Internal Server Error"},
               {504, "HTTP/1.1 504 Gateway Timeout"},
               {299, "HTTP/1.1 299 "}};
  for (const auto& c : cases) {
    int sockets[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
    UniqueFd ours(sockets[0]), theirs(sockets[1]);
    ASSERT_TRUE(write_response_head(ours.get(), "GET", HttpResponse::empty(c.status)));
    ours.reset();
    std::string bytes = read_until_closed(theirs.get());
    EXPECT_EQ(bytes.substr(0, bytes.find("\r\n")), c.line);
  }
}

// A connection's thread that throws closes its connection and says so on
// standard error; the server, and the process, serve on.
TEST(LoopbackServerTest, AConnectionThatThrowsIsClosedAndTheServerServesOn) {
  for (Mode mode : kModes) {
    SCOPED_TRACE(mode.name);
    LoopbackServerOptions options{"test-server", 64};
    mode.apply(options);
    RecordingServer server(options);
    ::testing::internal::CaptureStderr();
    const std::string thrown = server.exchange("GET /throw HTTP/1.1\r\n\r\n");
    const std::string answered = server.exchange("GET / HTTP/1.1\r\n\r\n");
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(thrown, "");
    EXPECT_EQ(parse_raw_answer(answered).status, 200);
    EXPECT_EQ(said, "A connection of the test-server server ended on an error: the route broke\n");
  }
}

// A connection's thread, once its connection ended, serves a later one:
// starting and ending a system thread per request cost more than sending a
// range of a file. Connections one after another then meet few threads.
TEST(LoopbackServerTest, ConnectionsOneAfterAnotherShareAFewThreads) {
  for (Mode mode : kModes) {
    SCOPED_TRACE(mode.name);
    auto threads = std::make_shared<std::pair<std::mutex, std::set<pid_t>>>();
    auto route = std::make_shared<const RouteHandler>([threads](const HttpRequest&) {
      std::lock_guard lock(threads->first);
      threads->second.insert(::gettid());
      return HttpResponse::with_bytes(200, {}, "hello");
    });
    LoopbackServerOptions options{"test-server", 64};
    mode.apply(options);
    auto server = LoopbackServer::start(listen_on_loopback("127.0.0.1", 0).value(), options, route).value();
    constexpr int kConnections = 100;
    for (int i = 0; i < kConnections; ++i)
      ASSERT_EQ(parse_raw_answer(raw_exchange("127.0.0.1", server->port(), "GET / HTTP/1.1\r\n\r\n")).status,
                200);
    std::lock_guard lock(threads->first);
    EXPECT_LT(threads->second.size(), kConnections / 2u);
  }
}

// Answered from the accept loop, every request gets the bytes a
// connection's own thread sent: the same heads, bodies, refusals and
// silences.
TEST(LoopbackServerTest, AnswersFromTheLoopAreTheThreadsAnswers) {
  const std::string requests[] = {
      "GET /x HTTP/1.1\r\nHost: localhost:7\r\nConnection: keep-alive\r\n\r\nGET /y HTTP/1.1\r\n\r\n",
      "HEAD / HTTP/1.1\r\n\r\n",
      "GET /short HTTP/1.1\r\n\r\n",
      "HEAD /short HTTP/1.1\r\n\r\n",
      "POST / HTTP/1.1\r\nContent-Length: 1\r\n\r\n",
      "POST / HTTP/1.1\r\nContent-Length: 0\r\n\r\n",
      "GET /\xff HTTP/1.1\r\n\r\n",
      "GET / HTTP/1.1\nHost: a\n\n",
      "GET /throw HTTP/1.1\r\n\r\n",
      "GET /long HTTP/1.1\r\n\r\n",
  };
  LoopbackServerOptions threads{"test-server", 64};
  kModes[1].apply(threads);
  RecordingServer by_threads(threads);
  for (Mode mode : kLoopModes) {
    SCOPED_TRACE(mode.name);
    LoopbackServerOptions loop{"test-server", 64};
    mode.apply(loop);
    RecordingServer by_loop(loop);
    const size_t seen_before = by_threads.requests().size();
    ::testing::internal::CaptureStderr();
    for (const std::string& request : requests) {
      SCOPED_TRACE(request.substr(0, request.find('\r')));
      const std::string expected = by_threads.exchange(request);
      const std::string answered = by_loop.exchange(request);
      EXPECT_EQ(answered.size(), expected.size());
      EXPECT_TRUE(answered == expected) << answered.substr(0, 200);
    }
    (void)::testing::internal::GetCapturedStderr();
    EXPECT_EQ(by_loop.requests().size(), by_threads.requests().size() - seen_before);
  }
}

// Two loops answer many clients at once, each exactly, and share one cap:
// answers still under way (clients that read nothing of a long body) hold
// their places whichever loop took them.
TEST(LoopbackServerTest, TwoLoopsAnswerClientsAtOnceUnderOneCap) {
  LoopbackServerOptions options{"test-server", 64};
  kModes[3].apply(options);
  RecordingServer server(options);
  const std::string expected = server.exchange("GET / HTTP/1.1\r\n\r\n");
  ASSERT_EQ(parse_raw_answer(expected).body, "hello");
  constexpr int kClients = 16, kEach = 25;
  std::vector<std::future<int>> clients;
  for (int i = 0; i < kClients; ++i)
    clients.push_back(std::async(std::launch::async, [&] {
      int same = 0;
      for (int j = 0; j < kEach; ++j) same += server.exchange("GET / HTTP/1.1\r\n\r\n") == expected;
      return same;
    }));
  for (auto& client : clients) EXPECT_EQ(client.get(), kEach);

  constexpr int kCap = 4;
  LoopbackServerOptions capped{"test-server", kCap};
  kModes[3].apply(capped);
  RecordingServer small(capped);
  std::vector<UniqueFd> unread;
  for (int i = 0; i < kCap; ++i) {
    unread.push_back(connect_to_loopback("127.0.0.1", small.port()).value());
    ASSERT_TRUE(write_all(unread.back().get(), std::string_view("GET /long HTTP/1.1\r\n\r\n")));
    char first[1];
    ASSERT_EQ(::recv(unread.back().get(), first, 1, 0), 1);  // its answer has begun
  }
  for (int i = 0; i < 4; ++i) EXPECT_EQ(small.exchange("GET / HTTP/1.1\r\n\r\n"), kServiceUnavailableAnswer);
}

// A route that waits holds back the heads after it, never the answers
// already going: a long body still flows to its end meanwhile.
TEST(LoopbackServerTest, AnswersFromTheLoopGoOnWhileTheRouteWaits) {
  struct Gate {
    std::promise<void> entered, open;
  };
  auto gate = std::make_shared<Gate>();
  auto route = std::make_shared<const RouteHandler>([gate](const HttpRequest& request) {
    if (request.target == "/wait") {
      gate->entered.set_value();
      gate->open.get_future().wait();
      return HttpResponse::with_bytes(200, {}, "waited");
    }
    return HttpResponse::with_bytes(200, {}, std::string(kBigBody, 'b'));
  });
  for (Mode mode : kLoopModes) {
    SCOPED_TRACE(mode.name);
    *gate = {};
    LoopbackServerOptions options{"test-server", 64};
    mode.apply(options);
    auto server = LoopbackServer::start(listen_on_loopback("127.0.0.1", 0).value(), options, route).value();
    auto long_answer = connect_to_loopback("127.0.0.1", server->port()).value();
    ASSERT_TRUE(write_all(long_answer.get(), std::string_view("GET /long HTTP/1.1\r\n\r\n")));
    char first[1];
    ASSERT_EQ(::recv(long_answer.get(), first, 1, 0), 1);  // its answer has begun

    auto waiting = connect_to_loopback("127.0.0.1", server->port()).value();
    ASSERT_TRUE(write_all(waiting.get(), std::string_view("GET /wait HTTP/1.1\r\n\r\n")));
    gate->entered.get_future().wait();
    const auto rest = parse_raw_answer(std::string(first, 1) + read_until_closed(long_answer.get()));
    EXPECT_EQ(rest.status, 200);
    EXPECT_EQ(rest.body.size(), kBigBody);
    // With a second loop, a head that comes meanwhile is answered at once.
    if (mode.loops > 1) {
      const auto next = parse_raw_answer(raw_exchange("127.0.0.1", server->port(), "GET /long HTTP/1.1\r\n\r\n"));
      EXPECT_EQ(next.body.size(), kBigBody);
    }
    gate->open.set_value();
    EXPECT_EQ(parse_raw_answer(read_until_closed(waiting.get())).body, "waited");
  }
}

}  // namespace
}  // namespace wq
