#include "core/fetch/pinned_request.h"

#include <gtest/gtest.h>

#include <map>

#include "core/fetch/web_link.h"
#include "core/testing/fixture_http_server.h"

namespace wq {
namespace {

using testing::FixtureHttpServer;
using testing::FixtureResponse;

// Made-up public-looking names that only the test's resolver knows: the
// download library can't look any of them up itself, so an answer proves the
// connection went to the address the check looked up.
class PinnedRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_name_resolver([](const std::string& host) -> std::optional<std::vector<IpAddress>> {
      const std::map<std::string, std::vector<std::string>> names = {
          {"pictures.example.net", {"127.0.0.1"}},
          {"cdn.example.net", {"127.0.0.1"}},
          {"sneaky.example.net", {"127.0.0.1", "10.1.2.3"}},
      };
      const auto found = names.find(host);
      if (found == names.end()) return std::nullopt;
      std::vector<IpAddress> addresses;
      for (const auto& text : found->second) addresses.push_back(*IpAddress::parse(text));
      return addresses;
    });
    server.route("/picture", FixtureResponse::text("bytes"));
    server.route("/relative", FixtureResponse::redirect("picture"));
    server.route("/other-host", FixtureResponse::redirect("//cdn.example.net:" + port() + "/relative", 301));
    server.route("/absolute", FixtureResponse::redirect(named("pictures.example.net", "/other-host"), 307));
    server.route("/to-sneaky", FixtureResponse::redirect(named("sneaky.example.net", "/picture")));
    server.route("/to-private", FixtureResponse::redirect("http://10.0.0.1:" + port() + "/picture"));
    server.route("/to-ftp", FixtureResponse::redirect("ftp://cdn.example.net/picture"));
    server.route("/loop", FixtureResponse::redirect("/loop"));
  }
  void TearDown() override { set_name_resolver({}); }

  std::string port() const { return std::to_string(server.port()); }
  std::string named(const std::string& host, const std::string& path) const {
    return "http://" + host + ":" + port() + path;
  }
  int requests_for(const std::string& path) const {
    int count = 0;
    for (const auto& request : server.requests()) count += request.path == path ? 1 : 0;
    return count;
  }
  static Result<std::string> body_of(HttpAgent& agent, const std::string& url) {
    const std::atomic<bool> never{false};
    auto response = start_pinned_get(agent, url, never);
    if (!response) return fail(std::move(response.error()));
    return read_limited(response->body, 100, url);
  }

  FixtureHttpServer server;
};

// The rule a test agent uses: the product's, and this computer too.
HttpAgent& loopback_agent() {
  static HttpAgent agent([] {
    HttpAgentSettings settings;
    settings.max_redirects = 4;
    settings.address_allowed = [](const IpAddress& address) {
      return is_public_address(address) || address == IpAddress::v4_of(127, 0, 0, 1);
    };
    return settings;
  }());
  return agent;
}

TEST_F(PinnedRequestTest, EveryHopIsConnectedAtTheAddressesItsCheckLookedUp) {
  for (const char* path : {"/picture", "/relative", "/absolute"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(body_of(loopback_agent(), named("pictures.example.net", path)).value_or("failed"), "bytes");
  }
  // /absolute went on through the other host's relative hop.
  EXPECT_EQ(requests_for("/other-host"), 1);
  EXPECT_EQ(requests_for("/picture"), 3);
}

TEST_F(PinnedRequestTest, AHopTheRuleRefusesIsNeverConnected) {
  struct Case {
    std::string url;
    bool not_public;
  };
  const std::vector<Case> cases = {
      // One address of a name the rule refuses refuses the whole name.
      {named("pictures.example.net", "/to-sneaky"), true},
      {named("pictures.example.net", "/to-private"), true},
      {named("pictures.example.net", "/to-ftp"), true},
      {named("sneaky.example.net", "/picture"), true},
      {named("pictures.example.net", "/loop"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const auto body = body_of(loopback_agent(), c.url);
    ASSERT_FALSE(body);
    EXPECT_EQ(body.error().is_not_public(), c.not_public) << body.error().text();
  }
  EXPECT_EQ(requests_for("/picture"), 0);
  EXPECT_EQ(requests_for("/loop"), 5);  // the first answer and the agent's four redirects

  // An agent without a rule of its own allows public addresses only: the
  // made-up name's loopback address is refused before anything connects.
  HttpAgent plain;
  for (const std::string& url : {named("pictures.example.net", "/picture"), server.url("/picture")}) {
    const auto body = body_of(plain, url);
    ASSERT_FALSE(body) << url;
    EXPECT_TRUE(body.error().is_not_public()) << body.error().text();
  }
  EXPECT_EQ(requests_for("/picture"), 0);
}

}  // namespace
}  // namespace wq
