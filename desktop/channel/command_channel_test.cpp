#include "desktop/channel/command_channel.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <fstream>
#include <future>
#include <set>
#include <stdexcept>

#include "desktop/channel/channel_secret.h"
#include "desktop/channel/channel_socket.h"
#include "desktop/commands/command_entry.h"
#include "desktop/commands/testing/signature_text.h"
#include "desktop/http/testing/raw_http.h"
#include "desktop/http/testing/ws_client.h"
#include "desktop/shell/main_thread.h"
#include "desktop/shell/runtime.h"
#include "desktop/shell/testing/main_loop_thread.h"

namespace wq {
namespace {

using nlohmann::json;

constexpr const char* app_origin = "http://localhost:4000";

struct Reply {
  int status = 0;
  std::string head;
  std::string body;
};

// Sends one request over loopback and reads the whole answer.
Reply exchange(uint16_t port, const std::string& request) {
  auto socket = connect_to_loopback("127.0.0.1", port);
  EXPECT_TRUE(socket) << socket.error().text();
  if (!socket) return {};
  EXPECT_TRUE(write_all(socket->get(), request));
  std::string all;
  char chunk[4096];
  for (;;) {
    ssize_t n = ::recv(socket->get(), chunk, sizeof chunk, 0);
    if (n <= 0) break;
    all.append(chunk, static_cast<std::size_t>(n));
  }
  Reply reply;
  auto split = all.find("\r\n\r\n");
  reply.head = all.substr(0, split);
  reply.body = split == std::string::npos ? "" : all.substr(split + 4);
  if (all.size() > 12) reply.status = std::stoi(all.substr(9, 3));
  return reply;
}

struct Request {
  std::string method = "POST";
  std::string path = "/invoke/echo";
  std::string origin = app_origin;
  std::string secret;  // filled with the channel's unless `no_secret`
  bool no_secret = false;
  std::string host;  // filled with the channel's
  std::string content_type = "application/json";
  std::string body = "{}";
  std::vector<std::pair<std::string, std::string>> extra;
  std::optional<std::string> length;  // the Content-Length value, when not the body's size
};

class ChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registry.add("echo", [this](CommandContext& c) -> Result<Answer> {
      ++ran;
      return Answer::of(json{{"value", c.args().get<std::int64_t>("value")}});
    });
    registry.add("on_main", [this](CommandContext&) -> Result<Answer> {
      ++ran;
      return Answer::of(on_main_thread());
    });
    registry.add("bytes", [this](CommandContext& c) -> Result<Answer> {
      ++ran;
      const auto* drag = c.call().header("drag");
      return Answer::raw(c.call().bytes() + "/" + (drag ? *drag : "-"));
    });
    registry.add("list_jobs", [this](CommandContext&) -> Result<Answer> {
      ++ran;
      return Answer::null();
    });
    registry.add("throws", [this](CommandContext&) -> Result<Answer> {
      ++ran;
      throw std::runtime_error("broken");
    });
    registry.add("hold", [this](CommandContext&) -> Result<Answer> {
      gate.wait();
      ++held;
      return Answer::null();
    });
    registry.add("quick", [this](CommandContext&) -> Result<Answer> { return Answer::of(held.load()); });
    registry.add("kept", [this](CommandContext&) -> Result<Answer> { return Answer::json_shared(kept); });
    Capability capability{"test", "", {"main"}, {"app", "deny-list-jobs"}, {}, {}};
    acl = CommandAcl::resolve(app_manifest(), std::span(&capability, 1));

    start_channel([](CommandChannelOptions&) {});
  }

  // (Re)starts the channel with the test's options changed by `change`.
  void start_channel(const std::function<void(CommandChannelOptions&)>& change) {
    channel.reset();
    CommandChannelOptions options;
    options.app_origin = app_origin;
    options.secret = *new_channel_secret();
    options.events = &events;
    options.keep_alive = std::chrono::milliseconds(50);
    options.deliver = [this](CommandCall call) {
      if (call.name() == "quick") quick_delivered = true;
      auto owned = std::make_shared<CommandCall>(std::move(call));
      post_to_main([this, owned] { enter_call(acl, dispatcher, std::move(*owned)); });
    };
    change(options);
    auto started = CommandChannel::start(std::move(options));
    ASSERT_TRUE(started) << started.error().text();
    channel = std::move(*started);
  }

  // Asks "kept" on a page's socket and over HTTP: each answer is `text`.
  void answers_whole(const std::string& text);

  testing::WsClient open_socket() {
    return testing::WsClient(channel->port(), "/socket",
                             testing::page_upgrade_headers(app_origin, channel->secret()));
  }

  Reply send(Request request) {
    std::string text = request.method + " " + request.path + " HTTP/1.1\r\n";
    text +=
        "Host: " + (request.host.empty() ? "127.0.0.1:" + std::to_string(channel->port()) : request.host) +
        "\r\n";
    if (!request.origin.empty()) text += "Origin: " + request.origin + "\r\n";
    if (!request.no_secret)
      text += "X-Wrenquill-Secret: " + (request.secret.empty() ? channel->secret() : request.secret) + "\r\n";
    for (const auto& [name, value] : request.extra) text += name + ": " + value + "\r\n";
    if (request.method == "POST") {
      text += "Content-Type: " + request.content_type + "\r\n";
      text += "Content-Length: " + request.length.value_or(std::to_string(request.body.size())) + "\r\n";
    }
    text += "\r\n" + request.body;
    return exchange(channel->port(), text);
  }

  testing::MainLoopThread main_loop;
  CommandRegistry registry{
      {testing::shape("echo", Runs::task, "value: integer"), testing::shape("on_main", Runs::main, "none"),
       testing::shape("bytes", Runs::task, "raw", true), testing::shape("list_jobs", Runs::task, "none"),
       testing::shape("throws", Runs::task, "none"), testing::shape("hold", Runs::task, "none"),
       testing::shape("quick", Runs::task, "none"), testing::shape("kept", Runs::task, "none")}};
  Runtime runtime{Runtime::Options{.workers = 2}};
  EventHub events;
  CommandDispatcher dispatcher{registry, CommandEnv{nullptr, &runtime, &events, nullptr}};
  CommandAcl acl;
  std::atomic<int> ran{0};
  // "hold" waits for the gate to open, then counts itself.
  std::promise<void> opened;
  std::shared_future<void> gate{opened.get_future().share()};
  std::atomic<int> held{0};
  std::atomic<bool> quick_delivered{false};
  // The JSON text "kept" answers, the join of these texts, as a command
  // keeps it between calls.
  std::vector<std::shared_ptr<const std::string>> kept;
  std::unique_ptr<CommandChannel> channel;
};

TEST_F(ChannelTest, AnswersJsonBytesAndErrors) {
  Request call;
  call.body = R"({"value": 41})";
  auto answer = send(call);
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, R"({"value":41})");
  EXPECT_NE(answer.head.find("Access-Control-Allow-Origin: http://localhost:4000"), std::string::npos);
  EXPECT_NE(answer.head.find("Content-Type: application/json"), std::string::npos);

  Request main;
  main.path = "/invoke/on_main";
  EXPECT_EQ(send(main).body, "true");  // main-thread commands run on the loop's thread

  Request raw;
  raw.path = "/invoke/bytes";
  raw.content_type = "application/octet-stream";
  raw.body = std::string("\0\xff", 2);
  raw.extra = {{"Drag", "7"}};
  auto bytes = send(raw);
  EXPECT_EQ(bytes.status, 200);
  EXPECT_EQ(bytes.body, std::string("\0\xff/7", 4));
  EXPECT_NE(bytes.head.find("Content-Type: application/octet-stream"), std::string::npos);
}

TEST_F(ChannelTest, RefusalsRunNothing) {
  struct Case {
    const char* what;
    Request request;
    int status;
    const char* sentence;
  };
  auto with = [](auto change) {
    Request request;
    request.body = R"({"value": 1})";
    change(request);
    return request;
  };
  const Case cases[] = {
      {"no secret", with([](Request& r) { r.no_secret = true; }), 403,
       "The call doesn't carry this run's secret."},
      {"wrong secret", with([](Request& r) { r.secret = std::string(64, '0'); }), 403,
       "The call doesn't carry this run's secret."},
      {"other origin", with([](Request& r) { r.origin = "http://evil.example"; }), 403,
       "Only Wrenquill's own page may call it."},
      {"no origin", with([](Request& r) { r.origin = ""; }), 403, "Only Wrenquill's own page may call it."},
      {"other host", with([](Request& r) { r.host = "localhost:1"; }), 403,
       "The call was sent to another address."},
      {"malformed body", with([](Request& r) { r.body = "{\"value\": "; }), 400,
       "The call's arguments aren't valid JSON."},
      {"nested too deeply", with([](Request& r) { r.body = "{\"value\": " + std::string(65, '[') + "]"; }),
       400, "The call's arguments are nested too deeply."},
      {"unknown name", with([](Request& r) { r.path = "/invoke/Echo"; }), 400, "Command Echo not found"},
      {"denied", with([](Request& r) { r.path = "/invoke/list_jobs"; }), 400,
       "Command list_jobs not allowed by ACL"},
      {"bad argument", with([](Request& r) { r.body = R"({"value": 1.5})"; }), 400,
       "invalid args `value` for command `echo`: invalid type: floating point `1.5`, expected i64"},
      {"wrong method", with([](Request& r) { r.method = "GET"; }), 405, "Commands are called with POST."},
      // The headers the checks read must come once, and the length be plain.
      {"second host", with([](Request& r) {
         r.extra = {{"Host", "localhost:1"}};
       }),
       400, "The call repeats a header it may give only once."},
      {"second origin", with([](Request& r) {
         r.extra = {{"origin", "http://evil.example"}};
       }),
       400, "The call repeats a header it may give only once."},
      {"second secret", with([](Request& r) {
         r.extra = {{"X-Wrenquill-Secret", "0"}};
       }),
       400, "The call repeats a header it may give only once."},
      {"second length", with([](Request& r) {
         r.extra = {{"Content-Length", "0"}};
       }),
       400, "The call's length is unclear."},
      {"signed length", with([](Request& r) { r.length = "+12"; }), 400, "The call's length is unclear."},
      {"hex length", with([](Request& r) { r.length = "0xc"; }), 400, "The call's length is unclear."},
      {"repeated key", with([](Request& r) { r.body = R"({"value": 1, "value": 2})"; }), 400,
       "The call's arguments name a key twice."},
      {"repeated nested key", with([](Request& r) { r.body = R"({"value": 1, "x": [{"a": 1, "a": 1}]})"; }),
       400, "The call's arguments name a key twice."},
      {"empty name", with([](Request& r) { r.path = "/invoke/"; }), 400, "The call names no command."},
      {"other path", with([](Request& r) { r.path = "/secret"; }), 404, "There is nothing at that address."},
  };
  for (const auto& c : cases) {
    auto reply = send(c.request);
    EXPECT_EQ(reply.status, c.status) << c.what;
    EXPECT_EQ(reply.body, json(c.sentence).dump()) << c.what;
  }
  EXPECT_EQ(ran, 0);
}

TEST_F(ChannelTest, AThrowingCommandAnswersAndTheChannelKeepsServing) {
  Request broken;
  broken.path = "/invoke/throws";
  auto reply = send(broken);
  EXPECT_EQ(reply.status, 400);
  EXPECT_EQ(reply.body, json("The command throws failed unexpectedly: broken").dump());
  Request call;
  call.body = R"({"value": 2})";
  EXPECT_EQ(send(call).body, R"({"value":2})");
}

TEST_F(ChannelTest, PreflightsAreAnsweredForThePageOnly) {
  Request preflight;
  preflight.method = "OPTIONS";
  preflight.no_secret = true;
  preflight.extra = {{"Access-Control-Request-Method", "POST"},
                     {"Access-Control-Request-Headers", "content-type,x-wrenquill-secret,drag"}};
  auto reply = send(preflight);
  EXPECT_EQ(reply.status, 204);
  EXPECT_NE(reply.head.find("Access-Control-Allow-Headers: content-type,x-wrenquill-secret,drag"),
            std::string::npos);
  EXPECT_NE(reply.head.find("Access-Control-Allow-Methods: POST, GET"), std::string::npos);
  preflight.origin = "http://localhost:4001";
  EXPECT_EQ(send(preflight).status, 403);
}

TEST_F(ChannelTest, EventsStreamToEveryOpenPage) {
  auto open_stream = [&] {
    auto socket = connect_to_loopback("127.0.0.1", channel->port());
    EXPECT_TRUE(socket);
    std::string request = "GET /events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(channel->port()) +
                          "\r\nOrigin: " + app_origin + "\r\nX-Wrenquill-Secret: " + channel->secret() +
                          "\r\n\r\n";
    EXPECT_TRUE(write_all(socket->get(), request));
    return std::move(*socket);
  };
  // Reads until `text` has arrived.
  auto read_until = [](int fd, std::string_view text) {
    std::string seen;
    char chunk[1024];
    while (seen.find(text) == std::string::npos) {
      ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      seen.append(chunk, static_cast<std::size_t>(n));
    }
    return seen;
  };
  auto first = open_stream();
  auto second = open_stream();
  EXPECT_NE(read_until(first.get(), ": ready\n\n").find("Content-Type: text/event-stream"),
            std::string::npos);
  read_until(second.get(), ": ready\n\n");
  events.emit("vod-removed", 7);
  EXPECT_NE(read_until(first.get(), "data: 7\n\n").find("event: vod-removed\ndata: 7\n\n"),
            std::string::npos);
  EXPECT_NE(read_until(second.get(), "data: 7\n\n").find("event: vod-removed"), std::string::npos);
  // Idle streams get comment lines; a page that left is dropped.
  EXPECT_NE(read_until(first.get(), ": idle\n\n").find(": idle"), std::string::npos);
  second.reset();
  first.reset();
  while (events.subscriber_count() > 0) std::this_thread::yield();
}

// Reads the socket's frames until the connection ends; answers the close
// frame's code (0 when it ended without one, -1 when it never ended).
int code_at_the_end(testing::WsClient& page) {
  int code = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline)
    if (auto frame = page.next(std::chrono::seconds(1)); frame && frame->opcode == WsOpcode::close)
      code = testing::WsClient::close_code(*frame);
    else if (!frame && page.ended())
      return code;
  return -1;
}

// A page shown in a window of the program names the window's label beside
// the secret; events for that window go to its socket alone.
TEST_F(ChannelTest, EventsForOneWebViewGoToTheSocketThatNamedIt) {
  testing::WsClient main_page(channel->port(), "/socket",
                              std::string("Origin: ") + app_origin +
                                  "\r\nSec-WebSocket-Protocol: wrenquill-" + channel->secret() +
                                  ", wqview.main\r\n");
  auto tab = open_socket();
  ASSERT_EQ(main_page.status(), 101);
  ASSERT_EQ(tab.status(), 101);
  while (events.subscriber_count() < 2) std::this_thread::yield();
  events.emit_to("main", "drag-over", 1);
  events.emit("vod", 2);
  const auto texts_until_vod = [](testing::WsClient& page) {
    std::string seen;
    while (seen.find("event: vod") == std::string::npos) {
      auto message = page.next();
      if (!message) break;
      if (message->opcode == WsOpcode::text) seen += message->payload;
    }
    return seen;
  };
  EXPECT_EQ(texts_until_vod(main_page), event_frame("drag-over", 1) + event_frame("vod", 2));
  EXPECT_EQ(texts_until_vod(tab), event_frame("vod", 2));
}

// The page asks several calls at once as it starts; each answer is one
// frame, written as it is ready, and must not wait for the page's
// acknowledgement of the answer before it.
TEST_F(ChannelTest, APagesSocketSendsEachAnswerAtOnce) {
  testing::WsClient page = open_socket();
  ASSERT_EQ(page.status(), 101);
  EXPECT_EQ(testing::server_end_sends_at_once(page.fd()), std::optional<bool>(true));
}

// A command's kept text of many times the socket's buffer, whole or in
// parts (empty ones among them, and more than one send takes at once):
// each call's frame holds it whole and unchanged on the page's socket, as
// does the HTTP answer, and the command's text is as it was after.
TEST_F(ChannelTest, AKeptAnswerReachesThePageWholeEveryTime) {
  std::string text = "[";
  for (int i = 0; i < 400'000; ++i) text += (i ? "," : "") + std::to_string(i * 7919 % 1'000'003);
  text += ']';
  for (const size_t parts : {1, 3'000}) {
    SCOPED_TRACE(parts);
    kept.clear();
    for (size_t k = 0, at = 0; k < parts; ++k) {
      // Parts of uneven lengths, every fifth empty, the last to the end.
      const size_t length = k + 1 == parts ? text.size() - at
                            : k % 5 == 4   ? 0
                                           : (k % 7 + 1) * text.size() / parts / 4;
      kept.push_back(std::make_shared<const std::string>(text.substr(at, length)));
      at += length;
    }
    answers_whole(text);
  }
}

void ChannelTest::answers_whole(const std::string& text) {
  testing::WsClient page = open_socket();
  ASSERT_EQ(page.status(), 101);
  for (int id = 1; id <= 3; ++id)
    ASSERT_TRUE(page.send_text(R"({"id":)" + std::to_string(id) + R"(,"name":"kept"})"));
  // The calls run at once, so their answers come in any order.
  std::set<std::string> answers;
  for (int k = 0; k < 3; ++k) {
    std::optional<WsMessage> frame;
    while ((frame = page.next()) && frame->opcode != WsOpcode::text) {
    }
    ASSERT_TRUE(frame);
    answers.insert(frame->payload);
  }
  std::set<std::string> expected;
  for (int id = 1; id <= 3; ++id)
    expected.insert(R"({"id":)" + std::to_string(id) + R"(,"value":)" + text + "}");
  EXPECT_TRUE(answers == expected);
  Request call;
  call.path = "/invoke/kept";
  const Reply reply = send(call);
  EXPECT_EQ(reply.status, 200);
  EXPECT_TRUE(reply.body == text);
  std::string held;
  for (const auto& part : kept) held += *part;
  EXPECT_TRUE(held == text);
}

TEST(ChannelSocket, TheViewOffered) {
  EXPECT_EQ(offered_view("wrenquill-ab, wqview.main"), "main");
  EXPECT_EQ(offered_view("wqview.main_2-b,wrenquill-ab"), "main_2-b");
  EXPECT_EQ(offered_view("wrenquill-ab"), std::nullopt);
  EXPECT_EQ(offered_view("wqview."), std::nullopt);
  EXPECT_EQ(offered_view("wqview.a/b"), std::nullopt);
  EXPECT_EQ(offered_view("wqview." + std::string(65, 'a')), std::nullopt);
  EXPECT_EQ(offered_view("wqview." + std::string(64, 'a')), std::string(64, 'a'));
  EXPECT_EQ(offered_secret("wqview.main, wrenquill-ab"), "ab");
}

TEST_F(ChannelTest, ASocketThatFellBehindItsEventsEndsSoThatThePageReconnects) {
  start_channel([&](CommandChannelOptions& options) { options.send_queue_bytes = 1 << 20; });
  auto page = open_socket();
  ASSERT_EQ(page.status(), 101);
  // The page reads nothing while a burst far larger than the sockets'
  // buffers comes: what waits for it passes the cap.
  std::string big(256 * 1024, 'x');
  for (int i = 0; i < 200; ++i) events.emit("jobs", big);
  EXPECT_EQ(code_at_the_end(page), kWsInternalError);
}

TEST_F(ChannelTest, ASocketWhoseSendFailedEnds) {
  start_channel(
      [](CommandChannelOptions& options) { options.send_timeout = std::chrono::milliseconds(200); });
  auto page = open_socket();
  ASSERT_EQ(page.status(), 101);
  // A page that stops reading: the pump's send times out, and the socket
  // ends with the subscription instead of staying up without its events.
  std::string big(256 * 1024, 'x');
  for (int i = 0; i < 200; ++i) events.emit("jobs", big);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (events.subscriber_count() > 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(events.subscriber_count(), 0u);
  EXPECT_NE(code_at_the_end(page), -1);
}

// A connection that sends the start of a head and never more.
UniqueFd trickling_connection(uint16_t port) {
  auto socket = connect_to_loopback("127.0.0.1", port);
  EXPECT_TRUE(socket);
  EXPECT_TRUE(write_all(socket->get(), std::string_view("GET /socket HTTP/1.1\r\nHo")));
  return socket ? std::move(*socket) : UniqueFd();
}

// `count` such connections, each opened again as soon as the channel drops it.
class Trickle {
 public:
  Trickle(uint16_t port, int count) {
    thread_ = std::thread([this, port, count] {
      std::vector<UniqueFd> open;
      while (!stop_) {
        while (static_cast<int>(open.size()) < count) open.push_back(trickling_connection(port));
        std::vector<pollfd> ends;
        for (const auto& socket : open) ends.push_back({socket.get(), POLLIN, 0});
        ::poll(ends.data(), ends.size(), 50);
        for (std::size_t i = ends.size(); i-- > 0;)
          if (ends[i].revents) open.erase(open.begin() + static_cast<std::ptrdiff_t>(i));
        reopened_ += count - static_cast<int>(open.size());
      }
    });
  }
  ~Trickle() {
    stop_ = true;
    thread_.join();
  }
  int reopened() const { return reopened_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<int> reopened_{0};
  std::thread thread_;
};

TEST_F(ChannelTest, ConnectionsThatNeverFinishTheirHeadsKeepNoPageOut) {
  start_channel([](CommandChannelOptions& options) {
    options.connection_cap = 4;
    options.waiting_heads = 16;  // the trickle keeps pushing out the oldest
  });
  Trickle trickle(channel->port(), 200);
  while (trickle.reopened() < 400) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The page opens its socket, and opens it again after it closed.
  for (int i = 0; i < 3; ++i) {
    auto page = open_socket();
    EXPECT_EQ(page.status(), 101) << i;
  }
  Request call;
  call.body = R"({"value": 3})";
  EXPECT_EQ(send(call).body, R"({"value":3})");

  // Sockets that showed the secret have places of their own: no flood takes
  // them, and there are only so many of them.
  // The three pages above gave their places back as the channel heard them
  // close, which may come after this test's next opening.
  std::vector<testing::WsClient> pages;
  const auto open_until_four = [&] {
    for (int i = 0; i < 500 && pages.size() < 4; ++i) {
      auto page = open_socket();
      if (page.status() == 101)
        pages.push_back(std::move(page));
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  };
  open_until_four();
  ASSERT_EQ(pages.size(), 4u);
  EXPECT_EQ(open_socket().status(), 503);
  // A page that leaves gives its place back.
  pages.pop_back();
  open_until_four();
  EXPECT_EQ(pages.size(), 4u);
  EXPECT_EQ(open_socket().status(), 503);
}

TEST_F(ChannelTest, AHeadMustComeWithinTheShortDeadline) {
  start_channel(
      [](CommandChannelOptions& options) { options.head_timeout = std::chrono::milliseconds(300); });
  auto slow = trickling_connection(channel->port());
  EXPECT_EQ(testing::read_until_closed(slow.get()), "");  // closed without an answer
}

TEST_F(ChannelTest, AnIdleSocketIsClosedUnlessItsPageListens) {
  start_channel(
      [](CommandChannelOptions& options) { options.idle_timeout = std::chrono::milliseconds(200); });
  auto quiet = open_socket();
  auto listening = open_socket();
  ASSERT_TRUE(listening.send_text(R"({"listening":true})"));
  // The page without listeners hears a normal close: what it sends later
  // goes on a new socket.
  EXPECT_EQ(code_at_the_end(quiet), kWsNormalClose);
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  ASSERT_TRUE(listening.send_text(R"({"id":1,"name":"echo","args":{"value":5}})"));
  std::optional<WsMessage> answer;
  while ((answer = listening.next()) && answer->opcode != WsOpcode::text) {
  }
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->payload, R"({"id":1,"value":{"value":5}})");
}

TEST_F(ChannelTest, ThousandsOfCallsOnOneSocketDontHoldUpAnotherSocketsCall) {
  auto flood = open_socket();
  auto page = open_socket();
  for (int id = 1; id <= 20'000; ++id)
    ASSERT_TRUE(flood.send_text(R"({"id":)" + std::to_string(id) + R"(,"name":"hold"})"));
  // The pong follows every call: the channel has read them all.
  ASSERT_TRUE(flood.send(WsOpcode::ping, "read"));
  std::optional<WsMessage> frame;
  while ((frame = flood.next()) && frame->opcode != WsOpcode::pong) {
  }
  ASSERT_TRUE(frame);

  ASSERT_TRUE(page.send_text(R"({"id":1,"name":"quick"})"));
  // Once the main thread has handed it to the runtime, the holds may go.
  while (!quick_delivered) std::this_thread::yield();
  run_on_main([] {});
  opened.set_value();
  while ((frame = page.next()) && frame->opcode != WsOpcode::text) {
  }
  ASSERT_TRUE(frame);
  // Only the flood's calls that run at once came first.
  auto held_before = json::parse(frame->payload)["value"].get<int>();
  EXPECT_LT(held_before, 1000);

  int answers = 0;
  while (answers < 20'000 && (frame = flood.next()))
    if (frame->opcode == WsOpcode::text) ++answers;
  EXPECT_EQ(answers, 20'000);
}

TEST_F(ChannelTest, APageExchangesItsOneTimeTokenForTheSecretOnce) {
  auto token = channel->issue_page_token();
  auto other = channel->issue_page_token();
  ASSERT_TRUE(token && other);
  EXPECT_NE(*token, *other);
  Request exchange;
  exchange.path = "/token";
  exchange.no_secret = true;
  exchange.body = "";
  exchange.extra = {{"X-Wrenquill-Token", *token}};
  // Another page's origin is refused before the token is looked at.
  exchange.origin = "http://evil.example";
  EXPECT_EQ(send(exchange).status, 403);
  exchange.origin = app_origin;
  auto answer = send(exchange);
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(json::parse(answer.body), (json{{"secret", channel->secret()}}));
  EXPECT_NE(answer.head.find("Access-Control-Allow-Origin: http://localhost:4000"), std::string::npos);
  EXPECT_NE(answer.head.find("Cache-Control: no-store"), std::string::npos);
  // Once only; a token never issued is refused alike.
  auto again = send(exchange);
  EXPECT_EQ(again.status, 403);
  EXPECT_EQ(again.body,
            json("This page's address was used already: start Wrenquill again for a new one.").dump());
  exchange.extra = {{"X-Wrenquill-Token", std::string(64, 'a')}};
  EXPECT_EQ(send(exchange).status, 403);
  exchange.extra = {{"X-Wrenquill-Token", *other}};
  exchange.method = "GET";
  EXPECT_EQ(send(exchange).status, 405);
  exchange.method = "POST";
  EXPECT_EQ(send(exchange).status, 200);
}

TEST(ChannelSecret, IsRandomHexAndComparedWhole) {
  auto one = new_channel_secret();
  auto two = new_channel_secret();
  ASSERT_TRUE(one && two);
  EXPECT_EQ(one->size(), 64u);
  EXPECT_NE(*one, *two);
  EXPECT_EQ(one->find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_TRUE(same_secret(*one, *one));
  EXPECT_FALSE(same_secret(*one, *two));
  EXPECT_FALSE(same_secret(*one, one->substr(1)));
  EXPECT_FALSE(same_secret("", ""));
  EXPECT_EQ(page_address_with_token("http://localhost:4", "http://127.0.0.1:5", "ab"),
            "http://localhost:4/#channel=http%3A%2F%2F127.0.0.1%3A5&token=ab");
  EXPECT_EQ(channel_page_script("http://localhost:4", "http://127.0.0.1:5", "ab"),
            R"(if (location.origin === "http://localhost:4") )"
            R"(window.__WRENQUILL__ = Object.freeze({"channel":"http://127.0.0.1:5","secret":"ab"});)");
  EXPECT_EQ(
      channel_page_script("http://localhost:4", "http://127.0.0.1:5", "ab", "main"),
      R"(if (location.origin === "http://localhost:4") )"
      R"(window.__WRENQUILL__ = Object.freeze({"channel":"http://127.0.0.1:5","secret":"ab","view":"main"});)");
}

TEST(ChannelFile, IsPrivateAndGoneWhenDropped) {
  auto path = std::filesystem::temp_directory_path() / ("channel-" + std::to_string(::getpid()) + ".json");
  {
    std::ofstream(path) << "old";
    ::chmod(path.c_str(), 0644);
    auto file = ChannelFile::write(path, "http://127.0.0.1:9", "cafe");
    ASSERT_TRUE(file) << file.error().text();
    struct stat facts {};
    ASSERT_EQ(::stat(path.c_str(), &facts), 0);
    EXPECT_EQ(facts.st_mode & 0777, 0600u);
    std::ifstream in(path);
    EXPECT_EQ(json::parse(in), (json{{"channel", "http://127.0.0.1:9"}, {"secret", "cafe"}}));
  }
  EXPECT_FALSE(std::filesystem::exists(path));
  {
    // With the origin the channel takes calls from, for tools that call it.
    auto file = ChannelFile::write(path, "http://127.0.0.1:9", "cafe", "http://localhost:4");
    ASSERT_TRUE(file) << file.error().text();
    std::ifstream in(path);
    EXPECT_EQ(json::parse(in),
              (json{{"channel", "http://127.0.0.1:9"}, {"secret", "cafe"}, {"page", "http://localhost:4"}}));
  }
}

}  // namespace
}  // namespace wq
