// JSON requests against a loopback fixture: the pause gate every 429 moves,
// the sorting of failures, and asking again after transient ones.

#include "core/net/json_request.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "core/testing/fixture_http_server.h"
#include "core/testing/scoped_env.h"

namespace wq {
namespace {

using testing::FixtureHttpServer;
using testing::FixtureRequest;
using testing::FixtureResponse;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Each test gets its own server, agent and cancel flag, but the timing and the pause gate belong
// to the whole process. SetUp resets the timing only, so a test that moves the gate far ahead must
// bring it back itself.
class JsonRequestTest : public ::testing::Test {
 protected:
  // Starting from a default-constructed timing undoes what an earlier test stored, such as the 1 h
  // retry waits or the 600 ms answer limit. The answer limit therefore stays at 60 s here unless a
  // test changes it.
  void SetUp() override {
    JsonRequestTiming timing;
    timing.pause = 150ms;
    timing.retry_waits = {20ms, 40ms, 60ms, 80ms};
    timing.poll = 10ms;
    set_json_request_timing(timing);
  }

  // The time each request of the path arrived.
  void answer_and_time(const std::string& path, FixtureResponse response) {
    // The handler appends under the mutex; the tests read `arrivals` without it, and only once the
    // requests they made have returned or their thread is joined.
    server.route(path, [this, response](const FixtureRequest&) {
      std::lock_guard lock(mutex);
      arrivals.push_back(Clock::now());
      return response;
    });
  }

  Result<nlohmann::json> get(const std::string& path) {
    return request_json({server.url(path), std::nullopt, std::nullopt}, cancel, *agent);
  }

  // Members are built in this order and destroyed in reverse, so this one is in place before the
  // server and the agent exist and outlives both.
  testing::ScopedNoProxy no_proxy;
  FixtureHttpServer server;
  std::unique_ptr<HttpAgent> agent = std::make_unique<HttpAgent>();
  std::atomic<bool> cancel{false};
  std::mutex mutex;
  std::vector<Clock::time_point> arrivals;
  // Must stay below `server`, whose port its initializer reads. Being a copy, it can still be
  // compared after the server is stopped.
  const std::string host = "127.0.0.1:" + std::to_string(server.port());
};

TEST_F(JsonRequestTest, AnswersTheDocumentAndSendsBodiesCompact) {
  server.route("/gql", FixtureResponse::text(R"( {"data":{"video":null}} )"));
  const JsonRequest post{server.url("/gql"), nlohmann::json{{"query", "q"}, {"variables", {{"id", "7"}}}},
                         std::pair<std::string, std::string>("Client-ID", "abc")};
  const auto answer = request_json(post, cancel, *agent);
  ASSERT_TRUE(answer) << answer.error().text();
  EXPECT_TRUE((*answer)["data"]["video"].is_null());
  // A GET over the same agent right after the POST shows that neither the method nor the extra
  // header sticks to it.
  ASSERT_TRUE(get("/gql"));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].body, R"({"query":"q","variables":{"id":"7"}})");
  EXPECT_EQ(requests[0].header("content-type"), "application/json");
  EXPECT_EQ(requests[0].header("client-id"), "abc");
  EXPECT_EQ(requests[1].method, "GET");
  EXPECT_EQ(requests[1].header("client-id"), "");
}

TEST_F(JsonRequestTest, SortsFailures) {
  server.route("/busy", FixtureResponse::text("", 503));
  server.route("/gone", FixtureResponse::text("", 404));
  server.route("/empty", FixtureResponse::text(""));
  server.route("/no-content", FixtureResponse::text("", 204));
  // A complete document followed by more text: the reader must refuse the whole body, not answer
  // [1].
  server.route("/garbled", FixtureResponse::text("[1] x"));
  // The byte 0xe9 opens a three-byte UTF-8 sequence, but a quote follows it, so the body fails as
  // text, which is the transient failure and not the JSON reader's plain one.
  server.route("/latin1", FixtureResponse::text("\"caf\xe9\""));
  // With its two quotes this body is 4,194,305 bytes, one over the limit; the next one is
  // 4,194,304 and just fits.
  server.route("/huge", FixtureResponse::text("\"" + std::string(kJsonAnswerLimit - 1, 'a') + "\""));
  server.route("/limit", FixtureResponse::text("\"" + std::string(kJsonAnswerLimit - 2, 'a') + "\""));
  struct Case {
    const char* path;
    bool transient;
    std::string text;  // the start of the error's text
  };
  const Case cases[] = {
      {"/busy", true, host + " answered 503 when asked for the chat."},
      {"/gone", false, host + " answered 404 when asked for the chat."},
      {"/no-content", false, host + " answered 204 when asked for the chat."},
      {"/empty", false, "unreadable chat from " + host + ": "},
      {"/garbled", false, "unreadable chat from " + host + ": "},
      {"/latin1", true, "read the chat from " + host + ": the answer isn't UTF-8 text"},
      {"/huge", true, "read the chat from " + host + ": " + server.url("/huge") + " is larger than expected"},
  };
  for (const Case& c : cases) {
    const auto answer = get(c.path);
    ASSERT_FALSE(answer) << c.path;
    EXPECT_EQ(answer.error().is_transient(), c.transient) << c.path;
    EXPECT_TRUE(answer.error().text().starts_with(c.text)) << answer.error().text();
  }
  EXPECT_TRUE(get("/limit"));  // exactly 4 MiB is read

  // No answer at all: a port nobody listens on.
  const std::string closed = server.url("/x");
  server.stop();
  const auto refused = request_json({closed, std::nullopt, std::nullopt}, cancel, *agent);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is_transient());
  EXPECT_TRUE(refused.error().text().starts_with("contact " + host + ": ")) << refused.error().text();
}

// A page that trickles a byte at a time, each well within the stall rule,
// holds its request no longer than the whole answer's bound; it counts as a
// hiccup to ask again later, and a second request meanwhile is answered.
TEST_F(JsonRequestTest, ATricklingAnswerEndsAtTheWholeAnswersBound) {
  JsonRequestTiming timing = json_request_timing();
  timing.answer_limit = 600ms;
  set_json_request_timing(timing);
  // These 403 bytes make a valid document if read to the end, so a missing time bound would show
  // up as a success and not as a parse error.
  FixtureResponse trickling = FixtureResponse::text("[" + std::string(400, ' ') + "1]");
  trickling.trickle_bytes = 1;
  trickling.trickle_pause = 50ms;  // 20 s for the whole page
  server.route("/trickle", trickling);
  server.route("/quick", FixtureResponse::text("[2]"));
  std::optional<Result<nlohmann::json>> slow;
  std::thread asking([&] { slow.emplace(get("/trickle")); });
  const auto quick = get("/quick");
  asking.join();
  ASSERT_TRUE(quick) << quick.error().text();
  EXPECT_EQ(*quick, nlohmann::json::array({2}));
  ASSERT_FALSE(*slow) << "the whole trickled page was read";
  EXPECT_TRUE(slow->error().is_transient());
  EXPECT_EQ(slow->error().text(), "read the chat from " + host + ": no whole answer in time");
}

TEST_F(JsonRequestTest, CanceledBeforeSendingAsksNothing) {
  cancel = true;
  const auto answer = get("/gql");
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().is_canceled());
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(JsonRequestTest, SixTooManyRequestsPauseFiveTimes) {
  answer_and_time("/slow", FixtureResponse::text("", 429));
  const auto start = Clock::now();
  const auto answer = get("/slow");
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().is_transient());
  EXPECT_EQ(answer.error().text(), host + " answered 429 when asked for the chat.");
  ASSERT_EQ(arrivals.size(), 6u);
  // Each request after a 429 waits out the pause that answer set.
  for (size_t i = 1; i < arrivals.size(); ++i) EXPECT_GE(arrivals[i] - arrivals[i - 1], 150ms) << i;
  // The gate holds the instant set after the fifth answer; the sixth set none.
  const auto gate = pause_gate();
  ASSERT_TRUE(gate);
  // The fifth 429 left after its request arrived, so its gate is at least arrivals[4] + 150 ms. A
  // gate set by the sixth would be at least arrivals[5] + 150 ms, which the next check rules out.
  EXPECT_GE(*gate, arrivals[4] + 150ms);
  EXPECT_LT(*gate, arrivals[5] + 150ms);
  // Five pauses of 150 ms.
  EXPECT_GE(Clock::now() - start, 750ms);
}

TEST_F(JsonRequestTest, WaitersFollowTheGateAnotherRequestMoves) {
  answer_and_time("/ok", FixtureResponse::text("{}"));
  const auto first_gate = Clock::now() + 300ms;
  set_pause_gate(first_gate);
  std::thread waiter([&] { EXPECT_TRUE(get("/ok")); });
  // Another thread's 429 meanwhile: the gate moves further ahead.
  std::this_thread::sleep_for(100ms);
  // About 500 ms after the start, against 300 ms for the first gate: a waiter that read the gate
  // only once would arrive some 200 ms too early.
  const auto moved = Clock::now() + 400ms;
  set_pause_gate(moved);
  waiter.join();
  ASSERT_EQ(arrivals.size(), 1u);
  EXPECT_GE(arrivals[0], moved);

  // A cancel ends a wait at the gate.
  set_pause_gate(Clock::now() + 1h);
  std::thread stopper([&] {
    std::this_thread::sleep_for(50ms);
    cancel = true;
  });
  const auto stopped = get("/ok");
  stopper.join();
  ASSERT_FALSE(stopped);
  EXPECT_TRUE(stopped.error().is_canceled());
  EXPECT_EQ(arrivals.size(), 1u);
  // The gate is still about an hour ahead and outlives this test; left there, it would hold back
  // the requests of tests run later in this process.
  set_pause_gate(Clock::now());
}

TEST_F(JsonRequestTest, RetryTransientAsksAgainAfterGrowingWaits) {
  int runs = 0;
  auto always_busy = [&]() -> Result<int> {
    ++runs;
    return fail(Error::transient("busy"));
  };
  const auto busy = retry_transient(cancel, always_busy);
  // One first run and one more after each of the four waits, 20 + 40 + 60 + 80 = 200 ms in all.
  EXPECT_EQ(runs, 5);
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().text(), "busy");

  runs = 0;
  const auto second = retry_transient(cancel, [&]() -> Result<int> {
    // Adding context must keep the error transient, or the step would run only once.
    if (++runs == 1) return fail(Error::transient("busy").context("page"));
    return 7;
  });
  EXPECT_EQ(second, 7);
  EXPECT_EQ(runs, 2);

  runs = 0;
  const auto plain = retry_transient(cancel, [&]() -> Result<int> {
    ++runs;
    return fail("no such video");
  });
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(plain);

  // A cancel during a wait ends it with the canceled error.
  JsonRequestTiming long_waits = json_request_timing();
  // With waits this long, the test can finish soon only if the wait looks at the flag while it
  // sleeps.
  long_waits.retry_waits = {1h, 1h, 1h, 1h};
  set_json_request_timing(long_waits);
  std::thread stopper([&] {
    std::this_thread::sleep_for(50ms);
    cancel = true;
  });
  const auto canceled = retry_transient(cancel, always_busy);
  stopper.join();
  ASSERT_FALSE(canceled);
  EXPECT_TRUE(canceled.error().is_canceled());
}

TEST(JsonRequestHost, UrlHost) {
  EXPECT_EQ(url_host("kick.com"), "kick.com");
  EXPECT_EQ(url_host("https://gql.twitch.tv/gql"), "gql.twitch.tv");
  EXPECT_EQ(url_host("http://127.0.0.1:8080/a/b?c"), "127.0.0.1:8080");
  EXPECT_EQ(url_host("https://kick.com"), "kick.com");
  EXPECT_EQ(url_host("https://a://b/c"), "a");
}

}  // namespace
}  // namespace wq
