#include "desktop/media_server/media_server.h"

#include <gtest/gtest.h>

#include "desktop/http/testing/raw_http.h"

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
  const std::string& base = server->base_url();
  const uint16_t port = static_cast<uint16_t>(std::stoi(base.substr(base.rfind(':') + 1)));
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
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
  const std::string page_request = "GET /" + server->media_token() + "/1/a.mine HTTP/1.1\r\n" + host + "\r\n";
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

}  // namespace
}  // namespace wq
