/*
 * Answers the page's calls on a loopback port, one request to a connection, and lets nothing run
 * before the checks are passed. serve_channel_connection tests the head, Host and Origin, settles
 * preflights and token exchanges, then asks for the secret and a proved place before it hands over
 * to the WebSocket, the event stream or a single command. A command goes through answer_call,
 * which reads the body, delivers a CommandCall and holds the connection's thread until the answer
 * is there. CommandChannel::start binds the port first, because the Host value it expects contains
 * the port.
 */
#include "desktop/channel/command_channel.h"

#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <future>

#include "core/base/give_back_memory.h"
#include "desktop/channel/call_arguments.h"
#include "desktop/channel/channel_secret.h"
#include "desktop/channel/channel_socket.h"
#include "desktop/http/request_head.h"

namespace wq {

namespace {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

constexpr std::string_view secret_header = "X-Wrenquill-Secret";
constexpr std::string_view token_header = "X-Wrenquill-Token";

std::string lower(std::string_view text) {
  std::string out(text);
  // The cast matters: std::tolower is undefined for a negative char, which a byte above 127 can
  // be.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string json_sentence(std::string_view sentence) {
  // By default dump() throws on invalid UTF-8; with the replace handler a damaged sentence still
  // becomes an answer.
  return nlohmann::json(std::string(sentence)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// CORS headers for an answer to the page's own origin.
HeaderList cors_headers(const CommandChannelOptions& options) {
  return {{"Access-Control-Allow-Origin", options.app_origin}, {"Vary", "Origin"}};
}

void send(int fd, std::string_view method, uint16_t status, HeaderList headers, std::string body) {
  // The /token answer holds the secret and goes through here too, so no cache may keep it.
  headers.emplace_back("Cache-Control", "no-store");
  headers.emplace_back("X-Content-Type-Options", "nosniff");
  (void)write_response_head(fd, method,
                            HttpResponse::with_bytes(status, std::move(headers), std::move(body)));
}

void send_sentence(int fd, std::string_view method, uint16_t status, HeaderList headers,
                   std::string_view sentence) {
  headers.emplace_back("Content-Type", "application/json");
  send(fd, method, status, std::move(headers), json_sentence(sentence));
}

// A header list a preflight may ask for: tokens, commas and spaces only, so
// nothing of it can break the answer's head.
bool plain_header_list(std::string_view text) {
  // A colon or a line break fails the test; an empty text passes it.
  return std::all_of(text.begin(), text.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == ',' || c == ' ';
  });
}

// Reads the body the head announced: first what the head reader already
// holds, then the rest from the socket.
Result<std::string> read_body(int fd, std::string_view buffered, std::uint64_t length) {
  // Takes no more than the announced length: with length 10 and 14 bytes buffered, the first 10
  // are the body and the loop never runs; with 4 buffered, the loop asks for at most 6 more.
  std::string body(buffered.substr(0, std::min<std::uint64_t>(buffered.size(), length)));
  // The caller must have bounded `length` already, as answer_call does with max_body_bytes, or a
  // header alone would decide how much is allocated here.
  body.reserve(length);
  SocketSource source(fd);
  char chunk[16384];
  while (body.size() < length) {
    auto got = source.read(
        {chunk, static_cast<std::size_t>(std::min<std::uint64_t>(sizeof chunk, length - body.size()))});
    if (!got) return fail(got.error());
    // A read of 0 bytes means the other side has closed; without this test the loop would never
    // end.
    if (*got == 0) return fail("the call's body ended early");
    body.append(chunk, *got);
  }
  return body;
}

void answer_call(int fd, const HttpRequest& request, const CommandChannelOptions& options,
                 std::string_view buffered, std::string name) {
  auto headers = cors_headers(options);
  // read_body can only count bytes towards a known length, so a body in a transfer coding is
  // refused before the length is looked at.
  if (request.header("Transfer-Encoding")) {
    send_sentence(fd, request.method, 411, headers, "A call must give its length.");
    return;
  }
  auto length = strict_body_length(request);
  if (!length) {
    send_sentence(fd, request.method, 400, headers, "The call's length is unclear.");
    return;
  }
  if (*length > options.max_body_bytes) {
    send_sentence(fd, request.method, 413, headers, "The call is too large.");
    return;
  }
  // The body may take as long as it needs, as long as it keeps coming.
  if (!set_receive_timeout(fd, options.read_timeout)) return;
  auto body = read_body(fd, buffered, *length);
  if (!body) return;  // the page went away mid-call: nothing runs

  Headers call_headers;
  // Lowering the names makes X-A and x-a one key, and try_emplace then keeps the value that came
  // first.
  for (const auto& [header, value] : request.headers) call_headers.try_emplace(lower(header), value);

  std::promise<Answer> answered;
  auto answer = answered.get_future();
  // A promise can't be copied, so it sits behind a shared_ptr to keep the lambda copyable. It
  // takes one answer: a second set_value would throw.
  auto respond = [promise = std::make_shared<std::promise<Answer>>(std::move(answered))](Answer a) {
    promise->set_value(std::move(a));
  };

  auto type = request.header("Content-Type");
  // Matching the start lets parameters follow, so "Application/Octet-Stream; x=1" counts as raw as
  // well.
  bool raw = type && lower(*type).starts_with("application/octet-stream");
  if (raw) {
    CommandCall call(std::move(name), std::move(*body), std::move(call_headers), respond);
    call.set_wire_bytes(*length);
    options.deliver(std::move(call));
  } else {
    // The text is let go straight after parsing, so that it isn't held beside the parsed arguments
    // while the command runs.
    auto payload = parse_call_arguments(*body);
    *body = std::string();
    if (!payload) {
      send_sentence(fd, request.method, 400, headers, payload.error().text());
      give_back_memory_after(*length);
      return;
    }
    CommandCall call(std::move(name), std::move(*payload), std::move(call_headers), respond);
    call.set_wire_bytes(*length);
    options.deliver(std::move(call));
  }

  // Waits without a time limit. The local `respond` keeps the promise alive meanwhile, so a call
  // destroyed unanswered would not wake this thread: whoever takes the call must answer it.
  Answer result = answer.get();
  // Measured before the switch, because the raw case moves the bytes away.
  const std::size_t answer_bytes = result.bytes.size();
  switch (result.kind) {
    case Answer::Kind::json:
      headers.emplace_back("Content-Type", "application/json");
      // A kept answer's parts are joined here; any other text goes as written.
      send(fd, request.method, 200, headers,
           result.shared_texts.empty() ? answer_json_text(result.value, result.bytes) : result.text());
      break;
    case Answer::Kind::raw:
      headers.emplace_back("Content-Type", "application/octet-stream");
      send(fd, request.method, 200, headers, std::move(result.bytes));
      break;
    case Answer::Kind::error:
      send_sentence(fd, request.method, 400, headers, result.bytes);
      break;
  }
  // The answer is dropped first, so that its memory is already free when the next call is made.
  result = Answer();
  give_back_memory_after(answer_bytes);
}

void stream_events(int fd, const CommandChannelOptions& options) {
  if (options.events == nullptr) return;
  // A page that stops reading must not hold this thread forever.
  (void)set_send_timeout(fd, options.send_timeout);
  // Subscribed before the head goes out, so an event sent between the two is not missed.
  auto subscription = options.events->subscribe();
  // The head gives no length, since the stream ends with the connection. The closing ": ready" is
  // a comment line, which an event-stream reader skips.
  std::string head =
      "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
      "X-Content-Type-Options: nosniff\r\nAccess-Control-Allow-Origin: " +
      options.app_origin + "\r\nVary: Origin\r\nConnection: close\r\n\r\n: ready\n\n";
  if (!write_all(fd, head)) return;
  while (!subscription->closed()) {
    auto frame = subscription->next(options.keep_alive);
    // A comment line while idle: a page that went away fails the write.
    if (!write_all(fd, frame ? *frame : std::string(": idle\n\n"))) return;
  }
}

}  // namespace

void serve_channel_connection(ConnectionPlace& connection, const CommandChannelOptions& options,
                              const std::string& expected_host) {
  int fd = connection.fd();
  // The accept thread has read the whole head already.
  SocketSource source(fd, std::chrono::steady_clock::now() + options.head_timeout, connection.early_bytes());
  // Must outlive the checks: bytes that came after the head stay in its buffer and are passed on
  // as the start of the body or of the first WebSocket frames.
  auto reader = std::make_unique<HeadReader>(source);
  auto request = read_request_head(*reader);
  if (!request) return;

  // Each header the checks rely on must come once: with two, which one a
  // check read and which one something else reads would be a guess.
  const std::string& method = request->method;
  bool repeated = false;
  auto host = single_header(*request, "Host", repeated);
  auto origin = single_header(*request, "Origin", repeated);
  auto secret = single_header(*request, secret_header, repeated);
  auto protocols = single_header(*request, "Sec-WebSocket-Protocol", repeated);
  auto key = single_header(*request, "Sec-WebSocket-Key", repeated);
  auto token = single_header(*request, token_header, repeated);
  if (repeated) {
    send_sentence(fd, method, 400, {}, "The call repeats a header it may give only once.");
    return;
  }
  if (!host || *host != expected_host) {
    send_sentence(fd, method, 403, {}, "The call was sent to another address.");
    return;
  }
  if (!origin || *origin != options.app_origin) {
    send_sentence(fd, method, 403, {}, "Only Wrenquill's own page may call it.");
    return;
  }
  // From here on the origin is known to be the app's, so answers carry the CORS headers. The
  // refusals above go without them, and a browser therefore keeps those from the page that asked.
  auto headers = cors_headers(options);
  // A browser sends a preflight without the secret's value, so it has to be answered before the
  // secret is checked.
  if (method == "OPTIONS") {
    auto asked = request->header("Access-Control-Request-Headers");
    headers.emplace_back("Access-Control-Allow-Methods", "POST, GET");
    // When the list isn't plain, the header is left out and the browser itself gives up the call.
    if (asked && plain_header_list(*asked))
      headers.emplace_back("Access-Control-Allow-Headers", std::string(*asked));
    headers.emplace_back("Access-Control-Max-Age", "600");
    send(fd, method, 204, headers, {});
    return;
  }
  std::string_view path = request->target;
  // Routes on the path alone: "/events?x=1" becomes "/events". Without a "?" or "#" the find gives
  // npos and the whole target stays.
  path = path.substr(0, path.find_first_of("?#"));
  // Comes before the secret check, because a page here has only its token and is asking for the
  // secret.
  if (path == "/token") {
    // take() spends the token, so the method is tested first: a GET to /token leaves it usable.
    if (method != "POST") {
      send_sentence(fd, method, 405, headers, "A token is exchanged with POST.");
    } else if (!token || !options.page_tokens || !options.page_tokens->take(*token)) {
      send_sentence(fd, method, 403, headers,
                    "This page's address was used already: start Wrenquill again for a new one.");
    } else {
      headers.emplace_back("Content-Type", "application/json");
      send(fd, method, 200, headers, nlohmann::json{{"secret", options.secret}}.dump());
    }
    return;
  }
  // A page's WebSocket cannot send headers of its own: it offers the secret
  // as its subprotocol.
  std::optional<std::string> given;
  // Each path has one place for the secret: the header is ignored on /socket, and the subprotocol
  // everywhere else.
  if (path == "/socket")
    given = protocols ? offered_secret(*protocols) : std::nullopt;
  else if (secret)
    given = std::string(*secret);
  if (!given || !same_secret(options.secret, *given)) {
    send_sentence(fd, method, 403, headers, "The call doesn't carry this run's secret.");
    return;
  }
  // Asked for only once the secret matched, so connections that lack it never count towards
  // connection_cap, which start() sets as the proved cap.
  if (!connection.prove()) {
    send_sentence(fd, method, 503, headers, "Wrenquill's command channel has too many connections open.");
    return;
  }
  if (path == "/socket") {
    auto upgrade = request->header("Upgrade");
    auto version = request->header("Sec-WebSocket-Version");
    // A missing version is refused too, since an empty optional compares unequal to "13".
    if (method != "GET" || !upgrade || !equals_ignoring_ascii_case(*upgrade, "websocket") || !key ||
        key->empty() || version != "13") {
      send_sentence(fd, method, 400, headers, "The channel's socket needs a WebSocket upgrade.");
      return;
    }
    serve_channel_socket(fd, options, *key, reader->buffered(), protocols.value_or(""));
    return;
  }
  if (path == "/events") {
    if (method != "GET") {
      send_sentence(fd, method, 405, headers, "Events are read with GET.");
      return;
    }
    ::shutdown(fd, SHUT_RD);
    stream_events(fd, options);
    return;
  }
  if (!path.starts_with("/invoke/")) {
    send_sentence(fd, method, 404, headers, "There is nothing at that address.");
    return;
  }
  if (method != "POST") {
    send_sentence(fd, method, 405, headers, "Commands are called with POST.");
    return;
  }
  auto name = call_name_from_target(request->target);
  if (!name) {
    send_sentence(fd, method, 400, headers, "The call names no command.");
    return;
  }
  answer_call(fd, *request, options, reader->buffered(), std::move(*name));
}

Result<std::unique_ptr<CommandChannel>> CommandChannel::start(CommandChannelOptions options) {
  // same_secret turns down every offer against an empty secret, so such a channel could serve no
  // command.
  if (options.secret.empty()) return fail("the command channel needs a secret");
  // Port 0 lets the system pick a free port; local_port then reads back which one it was.
  auto listener = listen_on_loopback("127.0.0.1", 0);
  if (!listener) return fail(std::move(listener.error()).context("start the command channel"));
  auto port = local_port(listener->get());
  if (!port) return fail(std::move(port.error()).context("command channel address"));

  // Filled in now, because the options become const and shared just below.
  if (!options.page_tokens) options.page_tokens = std::make_shared<PageTokens>();
  std::unique_ptr<CommandChannel> channel(new CommandChannel());
  channel->port_ = *port;
  channel->options_ = std::make_shared<const CommandChannelOptions>(std::move(options));
  // The handler holds its own reference to the options, so they live as long as it does, and the
  // expected Host is built once from the bound port.
  auto handler = std::make_shared<const ConnectionHandler>(
      [options = channel->options_, host = "127.0.0.1:" + std::to_string(*port)](
          ConnectionPlace& connection) { serve_channel_connection(connection, *options, host); });
  LoopbackServerOptions server_options;
  server_options.name = "channel";
  // Connections whose whole head came are checked at once; these few
  // places only bound how many are being checked at a time.
  server_options.cap = 64;
  server_options.proved_cap = channel->options_->connection_cap;
  server_options.read_heads_first = true;
  server_options.waiting_heads = channel->options_->waiting_heads;
  server_options.read_timeout = channel->options_->head_timeout;
  auto server = LoopbackServer::start(std::move(*listener), server_options, handler);
  if (!server) return fail(std::move(server.error()));
  channel->server_ = std::move(*server);
  return channel;
}

CommandChannel::~CommandChannel() = default;

}  // namespace wq
