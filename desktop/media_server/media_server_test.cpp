#include "desktop/media_server/media_server.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace wq
