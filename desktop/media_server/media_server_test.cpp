#include "desktop/media_server/media_server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "core/testing/scoped_env.h"
#include "desktop/http/testing/raw_http.h"
#include "desktop/media_server/file_response.h"

namespace wq {
namespace {

// A route that answers 200 for paths ending in ".mine", and one that answers
// 206 for everything; the first declines what is not its own.
std::optional<HttpResponse> mine_route(const MediaHandlerState&, const HttpRequest& request) {
  if (!request.target.ends_with(".mine")) return std::nullopt;
  return HttpResponse::empty(200);
}
std::optional<HttpResponse> catch_all_route(const MediaHandlerState&, const HttpRequest&) {
  return HttpResponse::empty(206);
}

// Where a test's requests go: the server's port, the Host line naming it,
// and the page's path prefix (its token and a VOD).
struct Address {
  uint16_t port;
  std::string host;
  std::string token;
};
Address address_of(const MediaServer& server) {
  const std::string& base = server.base_url();
  const auto port = static_cast<uint16_t>(std::stoi(base.substr(base.rfind(':') + 1)));
  return {port, "Host: 127.0.0.1:" + std::to_string(port) + "\r\n", "/" + server.media_token() + "/1/"};
}

TEST(MediaRoute, AsksTheSubsystemsRoutesOnlyUnderTheTwoPrefixes) {
  const MediaHandlerState two_routes{
      "127.0.0.1:9", "/m0/", "/f0/footage/", nullptr, {mine_route, catch_all_route}};
  const MediaHandlerState one_route{"127.0.0.1:9", "/m0/", "/f0/footage/", nullptr, {mine_route}};
  const MediaHandlerState no_route{"127.0.0.1:9", "/m0/", "/f0/footage/", nullptr, {}};
  struct Case {
    const MediaHandlerState* state;
    const char* method;
    const char* host;
    const char* target;
    uint16_t status;
  } cases[] = {
      {&two_routes, "GET", "127.0.0.1:9", "/m0/1/a.mine", 200},
      {&two_routes, "GET", "127.0.0.1:9", "/f0/footage/1/a.mine", 200},
      {&two_routes, "HEAD", "127.0.0.1:9", "/m0/1/a.mp4", 206},  // declined by the first, the next answers
      {&one_route, "GET", "127.0.0.1:9", "/m0/1/a.mp4", 404},    // no route answers
      {&no_route, "GET", "127.0.0.1:9", "/m0/1/a.mine", 404},
      {&two_routes, "GET", "127.0.0.1:9", "/elsewhere/a.mine", 404},  // outside both prefixes
      {&two_routes, "GET", "127.0.0.1:9", "/f0/a.mine", 404},         // the footage token without its folder
      {&two_routes, "POST", "127.0.0.1:9", "/m0/1/a.mine", 405},
      {&two_routes, "GET", "localhost:9", "/m0/1/a.mine", 403},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.target);
    HttpRequest request{c.method, c.target, {{"Host", c.host}}};
    EXPECT_EQ(media_route(*c.state, request).status, c.status);
  }
}

// Any process on this computer can connect to the media server, but none
// can keep the page from playing: 60 connections that never finish their
// heads, past the 32 places there used to be, and strangers asking without
// a path token, leave every request of the page's own answered.
TEST(MediaServer, HalfSentRequestsAndStrangersKeepNoPageRequestOut) {
  auto server = MediaServer::start(nullptr, {mine_route}).value();
  const auto [port, host, token] = address_of(*server);
  std::vector<UniqueFd> half_sent;
  for (int i = 0; i < 60; ++i) {
    half_sent.push_back(connect_to_loopback("127.0.0.1", port).value());
    ASSERT_TRUE(write_all(half_sent.back().get(), "GET / HTTP/1.1\r\n" + host));
  }
  std::vector<UniqueFd> strangers;
  for (int i = 0; i < 40; ++i) {
    strangers.push_back(connect_to_loopback("127.0.0.1", port).value());
    ASSERT_TRUE(write_all(strangers.back().get(), "GET /guess/1/a.mine HTTP/1.1\r\n" + host + "\r\n"));
  }
  const std::string page_request = "GET " + token + "a.mine HTTP/1.1\r\n" + host + "\r\n";
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(testing::parse_raw_answer(testing::raw_exchange("127.0.0.1", port, page_request)).status, 200)
        << i;
  // Strangers are answered at once: a 404, or the fixed 503 when more of
  // them come at once than there are places for them.
  for (const UniqueFd& stranger : strangers) {
    const int status = testing::parse_raw_answer(testing::read_until_closed(stranger.get())).status;
    EXPECT_TRUE(status == 404 || status == 503) << status;
  }
  // The half-sent ones are dropped unanswered once the head's deadline passes.
  EXPECT_EQ(testing::read_until_closed(half_sent.front().get()), "");
}

// A process may open connections to the media server and never speak. Until
// a connection's head begins to come it costs the server nothing: no wake of
// its thread, none of its sockets. A request sent later is answered as any,
// and a connection that never sends is still closed in the end.
TEST(MediaServer, AConnectionIsTakenOnlyOnceItsHeadComes) {
  auto server = MediaServer::start(nullptr, {mine_route}).value();
  const auto [port, host, token] = address_of(*server);
  auto quiet = connect_to_loopback("127.0.0.1", port).value();
  auto silent = connect_to_loopback("127.0.0.1", port).value();
  const std::string page_request = "GET " + token + "a.mine HTTP/1.1\r\n" + host + "\r\n";
  // Connections are taken in the order they came: once a later one is
  // answered, the server has taken every earlier one it was going to.
  EXPECT_EQ(testing::parse_raw_answer(testing::raw_exchange("127.0.0.1", port, page_request)).status, 200);
  EXPECT_EQ(testing::server_end_of(quiet.get()), std::nullopt);
  EXPECT_EQ(testing::server_end_of(silent.get()), std::nullopt);

  ASSERT_TRUE(write_all(quiet.get(), page_request));
  EXPECT_EQ(testing::parse_raw_answer(testing::read_until_closed(quiet.get())).status, 200);
  EXPECT_EQ(testing::read_until_closed(silent.get()), "");
  char byte;
  EXPECT_EQ(::recv(silent.get(), &byte, 1, MSG_DONTWAIT), 0);  // closed, not timed out
}

// The big file the next route serves, made by the test.
std::filesystem::path& big_file() {
  static std::filesystem::path path;
  return path;
}
std::optional<HttpResponse> big_file_route(const MediaHandlerState&, const HttpRequest& request) {
  if (!request.target.ends_with(".big")) return std::nullopt;
  return serve_file(big_file(), request);
}

// Makes `path` the big file, `bytes` long and sparse (nothing is written to
// disk); answers it open for writing, to cut it short while it is served.
UniqueFd make_big_file(const std::filesystem::path& path, off_t bytes) {
  big_file() = path;
  UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  if (file && ::ftruncate(file.get(), bytes) != 0) file.reset();
  return file;
}

int thread_count() {
  int count = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

// A paused video keeps its answer open without reading it. Twenty of them,
// each with a file far larger than the sockets hold, leave the server with
// the threads it had, and it answers the page's next request.
TEST(MediaServer, AnswersWaitingForTheirReadersHoldNoThreads) {
  testing::TempDir dir;
  ASSERT_TRUE(make_big_file(dir / "big.mp4", 256 << 20));
  auto server = MediaServer::start(nullptr, {big_file_route, mine_route}).value();
  const auto [port, host, token] = address_of(*server);
  const int threads_before = thread_count();

  std::vector<UniqueFd> paused;
  for (int i = 0; i < 20; ++i) {
    paused.push_back(connect_to_loopback("127.0.0.1", port).value());
    ASSERT_TRUE(write_all(paused.back().get(), "GET " + token + "a.big HTTP/1.1\r\n" + host + "\r\n"));
  }
  // Each answer has begun: its head came (with the first bytes).
  for (const UniqueFd& each : paused) {
    std::string start;
    char chunk[4096];
    while (start.find("\r\n\r\n") == std::string::npos) {
      ssize_t got = ::recv(each.get(), chunk, sizeof chunk, 0);
      ASSERT_GT(got, 0);
      start.append(chunk, static_cast<size_t>(got));
    }
    EXPECT_TRUE(start.starts_with("HTTP/1.1 200 OK\r\n")) << start.substr(0, 40);
  }
  EXPECT_LT(thread_count() - threads_before, 5);
  const std::string next = "GET " + token + "a.mine HTTP/1.1\r\n" + host + "\r\n";
  EXPECT_EQ(testing::parse_raw_answer(testing::raw_exchange("127.0.0.1", port, next)).status, 200);
}

// The program starts tools (FFmpeg, the worker) while videos play, and a
// starting tool holds a copy of each of the program's sockets until it
// runs. Videos the page leaves in that moment end their answers while their
// sockets live on in the tool: the server serves on, whole, and the answers
// after them are not disturbed.
TEST(MediaServer, AnswersLeftWhileAToolStartsEndAndTheServerServesOn) {
  testing::TempDir dir;
  ASSERT_TRUE(make_big_file(dir / "big.mp4", 64 << 20));
  auto server = MediaServer::start(nullptr, {big_file_route, mine_route}).value();
  const auto [port, host, token] = address_of(*server);
  const std::string next = "GET " + token + "a.mine HTTP/1.1\r\n" + host + "\r\n";
  pid_t tool = -1;
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    std::vector<UniqueFd> left;
    for (int i = 0; i < 8; ++i) {
      left.push_back(connect_to_loopback("127.0.0.1", port).value());
      ASSERT_TRUE(write_all(left.back().get(), "GET " + token + "a.big HTTP/1.1\r\n" + host + "\r\n"));
      char first[1];
      ASSERT_EQ(::recv(left.back().get(), first, 1, 0), 1);  // the answer has begun
    }
    if (round == 0) {
      tool = ::fork();
      if (tool == 0) {
        // The tool holds the server's sockets until it is killed; the page's
        // ends are the page's alone.
        for (const UniqueFd& each : left) ::close(each.get());
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // not outliving a test that crashed
        ::pause();
        ::_exit(0);
      }
      ASSERT_GT(tool, 0);
    }
    // The page leaves the videos: the browser resets their connections.
    for (UniqueFd& each : left) {
      const linger reset_on_close{1, 0};
      ASSERT_EQ(::setsockopt(each.get(), SOL_SOCKET, SO_LINGER, &reset_on_close, sizeof reset_on_close), 0);
      each.reset();
    }
    for (int i = 0; i < 10; ++i)
      EXPECT_EQ(testing::parse_raw_answer(testing::raw_exchange("127.0.0.1", port, next)).status, 200) << i;
  }
  ::kill(tool, SIGKILL);
  ASSERT_EQ(::waitpid(tool, nullptr, 0), tool);
}

// A file cut short while it is served (a download replaced, a file being
// rewritten) ends its answer early: the connection closes after the bytes
// the file still had, instead of waiting for bytes that never come.
TEST(MediaServer, AFileThatShrinksWhileServedEndsItsAnswer) {
  testing::TempDir dir;
  const UniqueFd file = make_big_file(dir / "shrinking.mp4", 256 << 20);
  ASSERT_TRUE(file);
  auto server = MediaServer::start(nullptr, {big_file_route}).value();
  const auto [port, host, token] = address_of(*server);
  auto client = connect_to_loopback("127.0.0.1", port).value();
  ASSERT_TRUE(write_all(client.get(), "GET " + token + "a.big HTTP/1.1\r\n" + host + "\r\n"));
  char first[1];
  ASSERT_EQ(::recv(client.get(), first, 1, 0), 1);  // the answer has begun
  ASSERT_EQ(::ftruncate(file.get(), 1 << 20), 0);
  const auto answer =
      testing::parse_raw_answer(std::string(first, 1) + testing::read_until_closed(client.get()));
  EXPECT_EQ(::recv(client.get(), first, 1, MSG_DONTWAIT), 0);  // closed, not just quiet
  EXPECT_EQ(answer.status, 200);
  EXPECT_LT(answer.body.size(), size_t{256} << 20);
  EXPECT_GE(answer.body.size(), size_t{1} << 20);
}

}  // namespace
}  // namespace wq
