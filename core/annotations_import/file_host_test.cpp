// The file host client against a loopback fixture host: its base from the
// environment, the paths it asks for, how HEAD answers and JSON answers
// read, the HTTPS-only rule, and time limits that end a stalled answer.

#include "core/annotations_import/file_host.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/net/endpoints.h"
#include "core/testing/fixture_http_server.h"
#include "core/testing/scoped_env.h"

namespace wq {
namespace {

using testing::FixtureHttpServer;
using testing::FixtureRequest;
using testing::FixtureResponse;
using testing::ScopedEnv;

// Gives each test a loopback host, the variable pointing at it, and an agent. The member order
// matters: `base` needs the host's address, and `agent` reads the environment while it is built,
// so plain http is allowed just because `base` was set before it.
class FileHostTest : public ::testing::Test {
 protected:
  testing::ScopedNoProxy no_proxy;
  FixtureHttpServer host;
  // The spaces and the doubled slash are there on purpose: `file_host_base()` has to strip them
  // before a path is added.
  ScopedEnv base{kAnnotationsUrlVariable, "  " + host.url("//") + " "};
  HttpAgent agent{file_host_agent_settings()};

  FixtureResponse answer(int status, std::vector<std::pair<std::string, std::string>> headers = {},
                         std::string body = "") {
    FixtureResponse response = FixtureResponse::text(std::move(body), status);
    // Replaces the whole header list, so a response carries the headers its case names and no
    // others from `text()`.
    response.headers = std::move(headers);
    return response;
  }

  // The HEAD of twitch/1 answered as given, shown as "absent",
  // "present", "present {version}" or "! {error}".
  std::string head(FixtureResponse response) {
    // Tests call this repeatedly for one path, so a new route has to take the place of the earlier
    // one.
    host.route("/annotations/twitch/1.json", std::move(response));
    auto got = file_host_head(file_host_base(), "twitch", "1", never_canceled(), agent);
    if (!got) return "! " + got.error().text();
    if (!got->present) return "absent";
    return got->version ? "present " + *got->version : "present";
  }

  // A JSON GET of /doc answered as given, shown as "absent", the value's
  // text or "! {error}".
  std::string get(FixtureResponse response, std::uint64_t limit = 64) {
    host.route("/doc", std::move(response));
    auto got = file_host_get_json(host.url("/doc"), limit, never_canceled(), agent);
    if (!got) return "! " + got.error().text();
    // `got` holds an optional inside a result: the outer one was tested above for failure, and
    // this one tells an absent document from a parsed one.
    return *got ? (*got)->dump() : "absent";
  }
};

// Goes through the variable's states in turn: a usable address, slashes alone, empty, and unset.
// The first three allow plain http because the variable is present, though two of them fall back
// to the endpoints' host.
TEST_F(FileHostTest, TheBaseComesFromTheVariableElseTheEndpoints) {
  EXPECT_EQ(file_host_base(), "http://127.0.0.1:" + std::to_string(host.port()));
  EXPECT_FALSE(file_host_agent_settings().https_only);
  {
    ScopedEnv slashes(kAnnotationsUrlVariable, " /// ");
    EXPECT_EQ(file_host_base(), endpoints().file_host);
    EXPECT_FALSE(file_host_agent_settings().https_only);  // present, so plain http is allowed
  }
  {
    ScopedEnv empty(kAnnotationsUrlVariable, "");
    EXPECT_EQ(file_host_base(), endpoints().file_host);
    EXPECT_FALSE(file_host_agent_settings().https_only);
  }
  ScopedEnv unset(kAnnotationsUrlVariable, std::nullopt);
  EXPECT_EQ(file_host_base(), endpoints().file_host);
  // The settings are computed afresh on each call, so this one sees the variable unset, unlike the
  // fixture's agent built earlier.
  const HttpAgentSettings settings = file_host_agent_settings();
  EXPECT_TRUE(settings.https_only);
  EXPECT_EQ(settings.max_redirects, 0);
  EXPECT_EQ(settings.connect_timeout, std::chrono::seconds(10));
  EXPECT_EQ(settings.header_timeout, std::chrono::seconds(20));
  EXPECT_EQ(settings.body_timeout, std::chrono::seconds(120));
}

TEST_F(FileHostTest, PlatformAndIdArePercentEncodedInTheLastSegments) {
  // "é" is two bytes in UTF-8, C3 and A9, and each is encoded by itself. The base goes in
  // untouched, its own slashes included.
  EXPECT_EQ(annotations_url("https://h/base", "you tube", "a/b c\xC3\xA9"),
            "https://h/base/annotations/you%20tube/a%2Fb%20c%C3%A9.json");
  host.route("/annotations/twitch/a%2Fb%20c%C3%A9.json", answer(404));
  // A 404 means absent, which is a successful result, so this is true although the file isn't
  // there.
  EXPECT_TRUE(file_host_head(file_host_base(), "twitch", "a/b c\xC3\xA9", never_canceled(), agent));
  const std::vector<FixtureRequest> asked = host.requests();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].method, "HEAD");
  EXPECT_EQ(asked[0].target, "/annotations/twitch/a%2Fb%20c%C3%A9.json");
}

TEST_F(FileHostTest, HeadStatusesAndVersions) {
  const std::string url = host.url("/annotations/twitch/1.json");
  struct Case {
    FixtureResponse response;
    std::string shown;
  };
  // The first three cases give both headers: a good ETag wins and keeps its `W/` and letter case,
  // while a non-ASCII or blank one gives way to Last-Modified. A file whose headers are all
  // refused is still present, just without a version.
  const Case cases[] = {
      {answer(200, {{"ETag", "  W/\"AbC\"  "}, {"Last-Modified", "Tue, 01 Oct 2024 10:00:00 GMT"}}),
       "present W/\"AbC\""},
      {answer(200, {{"ETag", "\"caf\xC3\xA9\""}, {"Last-Modified", "Tue, 01 Oct 2024 10:00:00 GMT"}}),
       "present Tue, 01 Oct 2024 10:00:00 GMT"},
      {answer(200, {{"ETag", "   "}, {"Last-Modified", "Wed, 02 Oct 2024 10:00:00 GMT"}}),
       "present Wed, 02 Oct 2024 10:00:00 GMT"},
      {answer(200, {{"ETag", "a\tb"}}), "present a\tb"},
      {answer(200, {{"Last-Modified", "\xFF"}}), "present"},
      {answer(200), "present"},
      {answer(404), "absent"},
      {answer(403), "absent"},
      {answer(410), "absent"},
      {answer(401), "! ask the file host: HEAD " + url + ": the server answered 401 Unauthorized"},
      {answer(500), "! ask the file host: HEAD " + url + ": the server answered 500 Internal Server Error"},
      {FixtureResponse::redirect("https://elsewhere.example/x.json", 302),
       "! the file host answered 302 Found"},
      {FixtureResponse::redirect("/annotations/twitch/2.json", 301),
       "! the file host answered 301 Moved Permanently"},
      {answer(204), "! the file host answered 204 No Content"},
      {answer(299), "! the file host answered 299 <unknown status code>"},
  };
  for (const Case& c : cases) EXPECT_EQ(head(c.response), c.shown);
  // The 301 case points to another path on this same host, so following it would show up here as a
  // request for twitch/2.json.
  for (const FixtureRequest& request : host.requests()) EXPECT_EQ(request.path, "/annotations/twitch/1.json");
}

TEST_F(FileHostTest, JsonAnswers) {
  const std::string url = host.url("/doc");
  const std::string read_error = "! read the file host's answer: ";
  // `{"a":"` takes 6 bytes and `"}` takes 2, so 56 x's make a document of exactly 64 bytes, the
  // default limit of `get`. One more space makes 65, which must fail.
  const std::string limit_body = R"({"a":")" + std::string(64 - 8, 'x') + R"("})";
  ASSERT_EQ(limit_body.size(), 64u);
  FixtureResponse declared_too_big = answer(200, {}, "{}");
  // One byte over the limit, though the body itself is two bytes, so the refusal can come from the
  // declared length alone.
  declared_too_big.declared_length = 65;
  declared_too_big.stall_after = 2;  // read, it would never end
  struct Case {
    FixtureResponse response;
    std::string shown;
  };
  // The first case expects "a" before "b" because `nlohmann::json` keeps an object's keys sorted,
  // whatever order the text had. Cutting two characters off `read_error` drops its ": ", which
  // leaves the parser's own wording open.
  const Case cases[] = {
      {answer(200, {}, R"( {"b":[1,2.5],"a":null} )"), R"({"a":null,"b":[1,2.5]})"},
      {answer(200, {}, limit_body), R"({"a":")" + std::string(56, 'x') + R"("})"},
      {answer(200, {}, limit_body + " "), read_error + url + " is larger than expected"},
      {declared_too_big, read_error + url + " is larger than expected"},
      {answer(404, {}, "{}"), "absent"},
      {answer(403), "absent"},
      {answer(410), "absent"},
      {answer(500, {}, "{}"),
       "! ask the file host: GET " + url + ": the server answered 500 Internal Server Error"},
      {answer(401), "! ask the file host: GET " + url + ": the server answered 401 Unauthorized"},
      {answer(204), read_error.substr(0, read_error.size() - 2)},  // empty text isn't JSON
      {answer(200, {}, "[1] [2]"), read_error.substr(0, read_error.size() - 2)},
      {answer(200, {}, "\"\xFF\""), read_error + "the answer isn't UTF-8 text"},
      {FixtureResponse::redirect("/elsewhere", 302), read_error.substr(0, read_error.size() - 2)},
  };
  for (const Case& c : cases) {
    const std::string shown = get(c.response);
    // Compares the start alone, so a case may leave out the detail that follows.
    EXPECT_EQ(shown.substr(0, c.shown.size()), c.shown);
  }
  // 128 brackets each way make 256 bytes, well under the limit of 1024, so the depth is what gets
  // refused, one level past 127.
  EXPECT_EQ(get(answer(200, {}, std::string(128, '[') + std::string(128, ']')), 1024),
            read_error + "arrays or objects nested more than 127 levels deep");
}

TEST_F(FileHostTest, AStalledBodyEndsAtTheWholeAnswersTimeLimit) {
  HttpAgentSettings settings = file_host_agent_settings();
  // Shortened from 120 seconds before the agent is built from the settings, so the test doesn't
  // have to wait out the real limit.
  settings.body_timeout = std::chrono::milliseconds(500);
  HttpAgent quick(settings);
  FixtureResponse stalled = answer(200, {}, R"({"a":[1,2,3]})");
  stalled.stall_after = 5;
  host.route("/doc", stalled);
  const auto started = std::chrono::steady_clock::now();
  auto got = file_host_get_json(host.url("/doc"), 1024, never_canceled(), quick);
  ASSERT_FALSE(got);
  // The status had already arrived when the body stalled, so the failure comes under the reading
  // context and not the asking one.
  EXPECT_TRUE(got.error().text().starts_with("read the file host's answer: ")) << got.error().text();
  // A loose bound that leaves room for a slow machine, yet is half of the usual 120 seconds, so
  // waiting for the unshortened limit would fail.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
}

// Two hosts serve the same path with the same answer, one over HTTPS and one over plain http, so
// the scheme is what decides the outcome.
TEST_F(FileHostTest, WithoutTheVariableOnlyHttpsIsSpoken) {
  // Has to come before the settings are made below, since they turn HTTPS-only on when the
  // variable is unset.
  ScopedEnv unset(kAnnotationsUrlVariable, std::nullopt);
  FixtureHttpServer secure(testing::FixtureServerOptions{.https = true});
  secure.route("/annotations/kick/9.json", answer(200, {{"ETag", "\"v9\""}}));
  host.route("/annotations/kick/9.json", answer(200, {{"ETag", "\"v9\""}}));
  HttpAgentSettings settings = file_host_agent_settings();
  // Lets the agent accept the certificate of the fixture's HTTPS server.
  settings.ca_file = secure.ca_file().string();
  HttpAgent https_only(settings);

  auto over_https = file_host_head(secure.url(""), "kick", "9", never_canceled(), https_only);
  ASSERT_TRUE(over_https) << over_https.error().text();
  EXPECT_EQ(*over_https, (FileHostAnswer{true, "\"v9\""}));

  auto over_http = file_host_head(host.url(""), "kick", "9", never_canceled(), https_only);
  ASSERT_FALSE(over_http);
  EXPECT_TRUE(over_http.error().text().starts_with("ask the file host: HEAD http://"))
      << over_http.error().text();
  // Shows that the plain request was refused before anything was sent, and not after an answer
  // came back.
  EXPECT_TRUE(host.requests().empty());
}

// The base is passed in directly, past the clean-up of `file_host_base()`, so the bad address
// reaches the request itself and has to come back as an error under the asking context.
TEST_F(FileHostTest, ABaseThatIsntAnAddressFailsAsking) {
  auto got = file_host_head("not an address", "twitch", "1", never_canceled(), agent);
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().text().starts_with("ask the file host: ")) << got.error().text();
}

}  // namespace
}  // namespace wq
