// The fixture server answers a byte range as a file server does, so that
// a client that seeks (FFmpeg reading an MP4 whose index lies at its end)
// gets the bytes it asked for and not the file from its start again.

#include "core/testing/fixture_http_server.h"

#include <gtest/gtest.h>

#include "core/net/client_request.h"
#include "core/testing/scoped_env.h"

namespace wq {
namespace {

using testing::FixtureHttpServer;
using testing::FixtureResponse;

TEST(FixtureHttpServer, AnswersAByteRangeOfABody) {
  testing::ScopedNoProxy no_proxy;
  FixtureHttpServer server;
  std::string body;
  for (int i = 0; i < 100; ++i) body += static_cast<char>('a' + i % 26);
  server.route("/file", FixtureResponse::text(body));
  HttpAgent agent;
  std::atomic<bool> cancel{false};
  const struct {
    std::string range;
    long status;
    std::string bytes;
    std::string content_range;
  } cases[] = {
      {"bytes=10-19", 206, body.substr(10, 10), "bytes 10-19/100"},
      {"bytes=90-", 206, body.substr(90), "bytes 90-99/100"},
      {"bytes=95-200", 206, body.substr(95), "bytes 95-99/100"},
      {"bytes=-3", 206, body.substr(97), "bytes 97-99/100"},
      {"bytes=0-", 206, body, "bytes 0-99/100"},
      {"bytes=100-", 416, "", "bytes */100"},
      {"bytes=5-2", 200, body, ""},
      {"lines=1-2", 200, body, ""},
  };
  for (const auto& each : cases) {
    ClientRequest request;
    request.url = server.url("/file");
    request.headers = {{"Range", each.range}};
    request.fail_on_error_status = false;
    auto fetched = fetch(agent, std::move(request), 1000, cancel);
    ASSERT_TRUE(fetched) << each.range << ": " << fetched.error().text();
    EXPECT_EQ(fetched->status, each.status) << each.range;
    EXPECT_EQ(fetched->body, each.bytes) << each.range;
    EXPECT_EQ(header_value(fetched->headers, "content-range").value_or(""), each.content_range) << each.range;
  }
}

}  // namespace
}  // namespace wq
