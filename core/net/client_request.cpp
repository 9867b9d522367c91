/*
 * Runs each HTTP request on a libcurl easy handle in a detached thread and streams its body to the
 * caller. start_request fills a shared Transfer, starts the thread and waits until on_header
 * publishes the final response or the transfer fails. on_body then sends blocks through a bounded
 * channel to DownloadReader, which read_limited drains for the whole-body helpers. Redirect
 * targets are judged in on_header and again as their sockets open. To stop early, the caller's
 * side sets the abort flag or drops the receiver, and the callbacks notice at their next call.
 */
#include "core/net/client_request.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "core/base/white_space.h"
#include "core/net/agent_core.h"
#include "core/net/redirect_target.h"

namespace wq {

namespace {

constexpr long kBlockSize = 65536;
// With full blocks, at most 8 x 65,536 = 524,288 bytes queue up for a slow reader.
constexpr std::size_t kChannelCapacity = 8;

// The sizes are compared first because this form of std::equal reads as many characters of b as a
// has. The casts are needed because std::tolower is undefined for negative char values.
bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

using HeaderList = std::vector<std::pair<std::string, std::string>>;

const std::string* find_header(const HeaderList& headers, std::string_view name) {
  for (const auto& [key, value] : headers)
    if (same_name(key, name)) return &value;
  return nullptr;
}

// One request in flight. The body thread owns the easy handle; the caller
// waits on `mutex`/`published` for the headers and then reads the channel.
struct Transfer {
  std::shared_ptr<net_detail::AgentCore> agent;
  CURL* handle = nullptr;
  // libcurl keeps pointers to both lists instead of copying them, so they are freed only after the
  // handle.
  curl_slist* header_list = nullptr;
  curl_slist* resolve_list = nullptr;
  // libcurl reads the body straight from this member, so it must not change once the thread runs.
  ClientRequest request;
  Sender<BodyChunk> sender;
  std::atomic<bool> abort{false};
  // Decides where a failure goes: before this is set, to the caller waiting in start_request;
  // afterwards, down the channel to the reader.
  std::atomic<bool> headers_published{false};
  char error_buffer[CURL_ERROR_SIZE] = {};

  // Parsing state of the response being received (body thread only).
  long parsing_status = 0;
  std::string parsing_reason;
  HeaderList parsing_headers;
  bool saw_location = false;
  // Our own reason for stopping, set when a callback makes libcurl fail. curl_failure prefers it
  // to the code, which would only tell of a write or connect error.
  std::string status_error;
  // A redirect is being followed: every connection from now on is judged by
  // the agent's redirect rule. A hop the rule refused fails the request as
  // not public, so that no caller takes it for a network hiccup.
  bool redirected = false;
  bool refused_hop = false;

  // What the caller waits for.
  std::mutex mutex;
  std::condition_variable published;
  enum class Phase { waiting, ready, failed } phase = Phase::waiting;
  long status = 0;
  HeaderList headers;
  std::optional<std::uint64_t> content_length;
  std::string failure;

  ~Transfer() {
    if (handle) curl_easy_cleanup(handle);
    if (header_list) curl_slist_free_all(header_list);
    if (resolve_list) curl_slist_free_all(resolve_list);
  }

  // Copies the parsed response under the lock for start_request to pick up. Runs on the body
  // thread: normally from on_header, or from on_body or run_transfer when no header block led to
  // it.
  void publish_ready() {
    {
      std::lock_guard lock(mutex);
      phase = Phase::ready;
      status = parsing_status;
      headers = parsing_headers;
      const std::string* length = find_header(headers, "content-length");
      // With a transfer encoding, Content-Length doesn't give the body's length, so none is
      // reported.
      if (length && !find_header(headers, "transfer-encoding")) {
        std::uint64_t value = 0;
        const auto text = trim_ascii_space(*length);
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        // The whole text must be one number: "1024" gives 1024, while "12, 12" stops at the comma
        // and leaves the length unset, as does a number too large for 64 bits.
        if (error == std::errc() && end == text.data() + text.size()) content_length = value;
      }
    }
    headers_published = true;
    published.notify_all();
  }

  void publish_failure(std::string message) {
    {
      std::lock_guard lock(mutex);
      phase = Phase::failed;
      failure = std::move(message);
    }
    published.notify_all();
  }
};

// The host of an absolute http or https address, without brackets.
std::string_view host_of(std::string_view url) {
  // The address must contain "://". Cutting at the path first keeps an @ in the path from being
  // taken for the end of a user name: "me@host:8443/a@b" becomes "me@host:8443", then "host:8443",
  // then "host". A bracketed IPv6 host is taken out before the search for a port, as it has colons
  // of its own.
  std::string_view rest = url.substr(url.find("://") + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  if (rest.starts_with('[')) return rest.substr(1, rest.find(']') - 1);
  return rest.substr(0, rest.find(':'));
}

// Compares in lower case and without trailing dots, so "LocalHost." and "app.localhost" match,
// while "mylocalhost" does not: the longer form needs the dot.
bool names_this_computer(std::string_view host) {
  std::string lower;
  for (char c : host) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  while (lower.ends_with('.')) lower.pop_back();
  return lower == "localhost" || lower.ends_with(".localhost");
}

// Why the redirect the response asks for is not followed, or none. The
// addresses a name stands for are judged as its hop connects.
std::optional<std::string> refused_redirect(const Transfer& transfer) {
  const auto& rule = transfer.agent->settings.redirect_address_allowed;
  if (!rule) return std::nullopt;
  const char* effective = nullptr;
  curl_easy_getinfo(transfer.handle, CURLINFO_EFFECTIVE_URL, &effective);
  const std::string from = effective ? effective : transfer.request.url;
  const std::string* location = find_header(transfer.parsing_headers, "location");
  if (!location) return std::nullopt;
  const auto target = redirect_target(from, *location);
  if (!target) return std::nullopt;  // libcurl refuses what isn't a web address
  if (from.starts_with("https://") && !target->starts_with("https://"))
    return "a redirect from https down to http";
  const std::string host(host_of(*target));
  if (names_this_computer(host)) return std::string(kLocalLinkRefused);
  // A literal address can be judged before connecting. Through a proxy this check matters, because
  // the socket callback then sees the proxy's address and not the target's.
  if (const auto address = IpAddress::parse(host); address && !rule(*address))
    return std::string(kLocalLinkRefused);
  return std::nullopt;
}

// Address and port arrive in network order: the address bytes are copied as they stand, the port
// is turned to host order. For another address family the port is left untouched and the result is
// none.
std::optional<IpAddress> socket_address(const curl_sockaddr& address, std::uint16_t& port) {
  IpAddress ip;
  if (address.family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address.addr);
    std::memcpy(ip.bytes.data(), &v4->sin_addr, 4);
    port = ntohs(v4->sin_port);
  } else if (address.family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address.addr);
    ip.v6 = true;
    std::memcpy(ip.bytes.data(), &v6->sin6_addr, 16);
    port = ntohs(v6->sin6_port);
  } else {
    return std::nullopt;
  }
  return ip;
}

// Every connection passes the agent's address rule; once a redirect is
// followed, the redirect rule as well. The one connection neither judges is
// the proxy's own, whatever its address: the hosts NO_PROXY names go direct
// while a proxy is set, so every other connection is judged, proxy or not.
curl_socket_t open_transfer_socket(void* user, curlsocktype purpose, struct curl_sockaddr* address) {
  auto& transfer = *static_cast<Transfer*>(user);
  const auto& settings = transfer.agent->settings;
  const bool judge_hop = transfer.redirected && settings.redirect_address_allowed;
  if (purpose == CURLSOCKTYPE_IPCXN && (settings.address_allowed || judge_hop)) {
    std::uint16_t port = 0;
    const auto ip = socket_address(*address, port);
    if (!ip) return CURL_SOCKET_BAD;
    const bool address_refused = settings.address_allowed && !settings.address_allowed(*ip);
    const bool hop_refused = judge_hop && !settings.redirect_address_allowed(*ip);
    // The proxy question may cost a name lookup, so it is asked last and only for an address a
    // rule refused.
    if ((address_refused || hop_refused) && !transfer.agent->is_proxy(*ip, port)) {
      // This refusal sets no reason of its own, so by itself it reaches the caller as libcurl's
      // connection failure. The redirect rule's refusal below is marked, and start_request turns
      // it into a not-public error.
      if (address_refused) return CURL_SOCKET_BAD;
      transfer.status_error = std::string(kLocalLinkRefused);
      transfer.refused_hop = true;
      return CURL_SOCKET_BAD;
    }
  }
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// libcurl calls this once per header line, line ending included. Returning the full length lets
// the transfer go on; 0 differs from it and makes libcurl stop.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  if (transfer.abort) return 0;
  std::string_view line(data, length);
  if (line.starts_with("HTTP/")) {
    // A status line opens a new response, so the headers of an interim answer or an earlier hop
    // are dropped and the caller gets those of the final one.
    transfer.parsing_headers.clear();
    transfer.saw_location = false;
    transfer.parsing_status = 0;
    transfer.parsing_reason.clear();
    const auto space = line.find(' ');
    if (space != std::string_view::npos) {
      auto rest = line.substr(space + 1);
      // "HTTP/1.1 404 Not Found" leaves "404 Not Found" here: the number ends at the space and the
      // rest becomes the reason, which stays empty when the server sends none.
      std::from_chars(rest.data(), rest.data() + rest.size(), transfer.parsing_status);
      const auto reason_at = rest.find(' ');
      if (reason_at != std::string_view::npos)
        transfer.parsing_reason = std::string(trim_ascii_space(rest.substr(reason_at + 1)));
    }
    return length;
  }
  // Every line with text returns from this block; what gets past it is the blank line that ends
  // the headers.
  if (!trim_ascii_space(line).empty()) {
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return length;
    auto name = std::string(trim_ascii_space(line.substr(0, colon)));
    if (same_name(name, "location")) transfer.saw_location = true;
    transfer.parsing_headers.emplace_back(std::move(name),
                                          std::string(trim_ascii_space(line.substr(colon + 1))));
    return length;
  }
  // The end of one response's headers: an interim answer, or a redirect that
  // libcurl is about to follow, is not the final response.
  const long status = transfer.parsing_status;
  if (status >= 100 && status < 200) return length;
  // All of these must hold for libcurl to follow. Otherwise the response is the answer itself: a
  // 302 without a Location goes on to be published below.
  if (status >= 300 && status < 400 && transfer.saw_location && transfer.request.follow_redirects &&
      transfer.agent->settings.max_redirects > 0) {
    if (auto refusal = refused_redirect(transfer)) {
      transfer.status_error = std::move(*refusal);
      transfer.refused_hop = true;
      return 0;
    }
    transfer.redirected = true;
    return length;
  }
  // Stops at the headers, so the error page isn't streamed. Status 404 with its usual reason gives
  // "the server answered 404 Not Found".
  if (transfer.request.fail_on_error_status && status >= 400) {
    transfer.status_error = "the server answered " + std::to_string(status);
    if (!transfer.parsing_reason.empty()) transfer.status_error += " " + transfer.parsing_reason;
    return 0;
  }
  transfer.publish_ready();
  return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  if (transfer.abort) return 0;
  if (!transfer.headers_published) transfer.publish_ready();
  if (length == 0) return 0;
  BodyChunk chunk;
  // Copied because libcurl's buffer is valid only during this call.
  chunk.bytes.assign(data, data + length);
  if (!transfer.sender.send(std::move(chunk))) return 0;  // the reader is gone
  return length;
}

// libcurl calls this even while no data moves, so a canceled or dropped transfer also ends on a
// silent connection. A non-zero return aborts it.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& transfer = *static_cast<Transfer*>(user);
  if (transfer.abort) return 1;
  if (transfer.headers_published && !transfer.sender.connected()) return 1;
  return 0;
}

// A reason set by our own callbacks comes first, then a phrase for the code, then libcurl's error
// buffer without its line ends, and last its generic text for the code.
std::string curl_failure(const Transfer& transfer, CURLcode code) {
  if (!transfer.status_error.empty()) return transfer.status_error;
  // The common failures in a short phrase of our own: the library's texts
  // carry its own wording, addresses and millisecond counts.
  switch (code) {
    case CURLE_COULDNT_CONNECT:
      return "couldn't connect";
    case CURLE_COULDNT_RESOLVE_HOST:
      return "couldn't find the host";
    case CURLE_COULDNT_RESOLVE_PROXY:
      return "couldn't find the proxy";
    case CURLE_OPERATION_TIMEDOUT:
      return "no whole answer in time";
    case CURLE_GOT_NOTHING:
      return "the server closed the connection without an answer";
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
      return "the connection broke";
    case CURLE_PARTIAL_FILE:
      return "the answer ended before all of it came";
    case CURLE_WEIRD_SERVER_REPLY:
      return "the server's answer isn't HTTP";
    case CURLE_TOO_MANY_REDIRECTS:
      return "too many redirects";
    case CURLE_UNSUPPORTED_PROTOCOL:
      // Also what an answer without a status line (HTTP/0.9) is refused with.
      if (std::string_view(transfer.error_buffer).find("HTTP/0.9") != std::string_view::npos)
        return "the server's answer isn't HTTP";
      return transfer.agent->settings.https_only ? "only https addresses are asked"
                                                 : "only web addresses are asked";
    default:
      break;
  }
  std::string detail = transfer.error_buffer;
  while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r')) detail.pop_back();
  return detail.empty() ? curl_easy_strerror(code) : detail;
}

// The body thread: runs the whole transfer and feeds the channel.
void run_transfer(std::shared_ptr<Transfer> transfer) {
  // Blocks until the transfer ends, and the callbacks above run inside this call. The shared
  // pointer keeps the Transfer alive after start_request has returned.
  const CURLcode code = curl_easy_perform(transfer->handle);
  if (!transfer->headers_published) {
    if (code == CURLE_OK) {
      // A transfer that succeeds without a published header block must still wake the caller, or
      // it would wait until its deadline.
      transfer->publish_ready();
    } else {
      transfer->publish_failure(curl_failure(*transfer, code));
      transfer->sender.reset();
      return;
    }
  }
  // The end message tells a whole body from a broken one: when the channel closes without it, the
  // reader fails with "the connection closed".
  if (code == CURLE_OK) {
    BodyChunk end;
    end.kind = BodyChunk::Kind::end;
    transfer->sender.send(std::move(end));
  } else if (!transfer->abort && transfer->sender.connected()) {
    BodyChunk failure;
    failure.kind = BodyChunk::Kind::failure;
    failure.error = curl_failure(*transfer, code);
    transfer->sender.send(std::move(failure));
  }
  transfer->sender.reset();
}

// "+host:port:address,[v6 address]": a pin that lasts as long as a looked-up
// name would in the agent's shared name cache, so that it never outlives its
// check for long; each request of a pinned host pins it anew.
std::string resolve_entry(const PinnedHost& pinned) {
  // IPv6 addresses get brackets because the entry's own fields are separated by colons.
  std::string entry = "+" + pinned.host + ":" + std::to_string(pinned.port) + ":";
  for (std::size_t index = 0; index < pinned.addresses.size(); ++index) {
    if (index > 0) entry += ",";
    const IpAddress& address = pinned.addresses[index];
    entry += address.v6 ? "[" + address.text() + "]" : address.text();
  }
  return entry;
}

// Whole seconds are shown as seconds, the rest in milliseconds: 30000 gives "30 s", 1500 gives
// "1500 ms".
std::string seconds_text(std::chrono::milliseconds duration) {
  const auto count = duration.count();
  if (count % 1000 == 0) return std::to_string(count / 1000) + " s";
  return std::to_string(count) + " ms";
}

}  // namespace

// Keeps a pointer to the caller's cancel flag, not a copy, so the flag must outlive the reader.
DownloadReader::DownloadReader(Receiver<BodyChunk> chunks, const std::atomic<bool>& cancel,
                               std::optional<std::uint64_t> content_length, std::chrono::milliseconds poll,
                               std::chrono::milliseconds stall_limit)
    : chunks_(std::move(chunks)),
      cancel_(&cancel),
      content_length_(content_length),
      poll_(poll),
      stall_limit_(stall_limit) {}

Result<std::size_t> DownloadReader::read(std::span<char> buffer) {
  auto copy_out = [&] {
    // A block may be larger than the buffer: 10,000 bytes read 4,096 at a time come out as 4,096,
    // 4,096 and 1,808, with position_ marking where the next read goes on.
    const std::size_t count = std::min(buffer.size(), current_.size() - position_);
    std::memcpy(buffer.data(), current_.data() + position_, count);
    position_ += count;
    return count;
  };
  // Bytes already here are handed out before the cancel flag is looked at, so a cancel shows once
  // a new block is needed. Callers should pass a non-empty buffer, since they take 0 for the end.
  if (position_ < current_.size()) return copy_out();
  if (ended_) return 0;
  // The stall clock starts anew with each read that needs a block, so it limits the silence and
  // not the whole download.
  const auto start = std::chrono::steady_clock::now();
  if (cancel_->load()) return fail(Error::canceled());
  while (true) {
    std::optional<BodyChunk> message;
    const auto got = chunks_.receive_for(message, poll_);
    if (got == ReceiveStatus::value) {
      switch (message->kind) {
        case BodyChunk::Kind::data:
          current_ = std::move(message->bytes);
          position_ = 0;
          return copy_out();
        case BodyChunk::Kind::end:
          // Remembered so that later calls return 0 instead of asking the closed channel.
          ended_ = true;
          current_.clear();
          position_ = 0;
          chunks_.close();
          return 0;
        case BodyChunk::Kind::failure:
          return fail(Error(message->error));
      }
    }
    if (got == ReceiveStatus::disconnected) return fail("the connection closed");
    if (std::chrono::steady_clock::now() - start >= stall_limit_) return fail("the download stalled");
    if (cancel_->load()) return fail(Error::canceled());
  }
}

std::optional<std::string> header_value(const HeaderList& headers, std::string_view name) {
  if (const auto* value = find_header(headers, name)) return *value;
  return std::nullopt;
}

std::optional<std::string> ClientResponse::header(std::string_view name) const {
  return header_value(headers, name);
}

Result<ClientResponse> start_request(HttpAgent& agent, ClientRequest request,
                                     const std::atomic<bool>& cancel) {
  // Built first, because the request is moved away below.
  const std::string context = request.method + " " + url_without_query(request.url);
  auto transfer = std::make_shared<Transfer>();
  transfer->agent = agent.core();
  transfer->request = std::move(request);
  transfer->handle = curl_easy_init();
  if (!transfer->handle) return fail(Error("the HTTP client could not start").context(context));

  CURL* handle = transfer->handle;
  const ClientRequest& sent = transfer->request;
  // The agent's settings go in first, so that the request's own redirect and time-out options
  // below override them.
  transfer->agent->configure(handle);
  curl_easy_setopt(handle, CURLOPT_OPENSOCKETFUNCTION, open_transfer_socket);
  curl_easy_setopt(handle, CURLOPT_OPENSOCKETDATA, transfer.get());
  curl_easy_setopt(handle, CURLOPT_URL, sent.url.c_str());
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, transfer->error_buffer);
  curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, kBlockSize);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, transfer.get());
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, transfer.get());
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, transfer.get());
  // HEAD needs this option: with a mere custom method name libcurl would still wait for a body.
  if (sent.method == "HEAD") {
    curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
  } else if (sent.method != "GET") {
    curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, sent.method.c_str());
  }
  if (sent.body) {
    // libcurl doesn't copy this data; it stays valid as part of the Transfer. The explicit size
    // lets the body contain zero bytes.
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, sent.body->data());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(sent.body->size()));
  }
  for (const auto& [name, value] : sent.headers) {
    // To libcurl, a name with nothing after its colon means leaving that header out; "Name;" sends
    // it with an empty value.
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    transfer->header_list = curl_slist_append(transfer->header_list, line.c_str());
  }
  if (transfer->header_list) curl_easy_setopt(handle, CURLOPT_HTTPHEADER, transfer->header_list);
  if (!sent.follow_redirects) curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  if (sent.timeout) curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(sent.timeout->count()));
  if (sent.pinned) {
    transfer->resolve_list = curl_slist_append(nullptr, resolve_entry(*sent.pinned).c_str());
    curl_easy_setopt(handle, CURLOPT_RESOLVE, transfer->resolve_list);
  }

  auto [sender, receiver] = make_channel<BodyChunk>(kChannelCapacity);
  // The sender must be in place before the thread starts, as the callbacks use it without a lock.
  transfer->sender = std::move(sender);
  std::thread(run_transfer, transfer).detach();

  const auto& settings = transfer->agent->settings;
  const auto deadline = std::chrono::steady_clock::now() + settings.header_timeout;
  // Declared after the transfer, so every return unlocks the mutex before the Transfer holding it
  // can be destroyed.
  std::unique_lock lock(transfer->mutex);
  while (transfer->phase == Transfer::Phase::waiting) {
    if (cancel.load()) {
      // The thread isn't joined: it sees the flag in a later callback, and whoever drops the last
      // shared pointer frees the Transfer.
      transfer->abort = true;
      return fail(Error::canceled().context(context));
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      transfer->abort = true;
      return fail(Error("no answer within " + seconds_text(settings.header_timeout)).context(context));
    }
    // Nobody signals the condition variable on a cancel, so the wait is cut into slices of at most
    // the poll interval. An early wake-up does no harm, as the loop tests the phase again.
    transfer->published.wait_for(lock,
                                 std::min<std::chrono::milliseconds>(settings.poll, settings.header_timeout));
  }
  if (transfer->phase == Transfer::Phase::failed) {
    if (transfer->refused_hop) return fail(Error::not_public(transfer->failure).context(context));
    return fail(Error(transfer->failure).context(context));
  }
  return ClientResponse{transfer->status, transfer->headers,
                        DownloadReader(std::move(receiver), cancel, transfer->content_length, settings.poll,
                                       settings.stall_limit)};
}

Result<DownloadReader> start_download(HttpAgent& agent, std::string_view url,
                                      const std::atomic<bool>& cancel) {
  ClientRequest request;
  request.url = std::string(url);
  auto response = start_request(agent, std::move(request), cancel);
  if (!response) return fail(std::move(response.error()));
  return std::move(response->body);
}

Result<DownloadReader> start_download(std::string_view url, const std::atomic<bool>& cancel) {
  return start_download(shared_agent(), url, cancel);
}

// The size is tested after each append, so the string may pass the limit by up to one buffer of
// 65,536 bytes before the read fails. A body of exactly the limit is accepted.
Result<std::string> read_limited(DownloadReader& reader, std::uint64_t limit, std::string_view url) {
  std::string body;
  std::vector<char> buffer(kBlockSize);
  while (true) {
    auto got = reader.read(buffer);
    if (!got) return fail(std::move(got.error()));
    if (*got == 0) return body;
    body.append(buffer.data(), *got);
    if (body.size() > limit) return fail(url_without_query(url) + " is larger than expected");
  }
}

Result<std::string> http_get_limited(HttpAgent& agent, std::string_view url, std::uint64_t limit,
                                     const std::atomic<bool>& cancel) {
  auto reader = start_download(agent, url, cancel);
  if (!reader) return fail(std::move(reader.error()));
  return read_limited(*reader, limit, url);
}

Result<std::string> http_get_limited(std::string_view url, std::uint64_t limit,
                                     const std::atomic<bool>& cancel) {
  return http_get_limited(shared_agent(), url, limit, cancel);
}

Result<FetchedResponse> fetch(HttpAgent& agent, ClientRequest request, std::uint64_t limit,
                              const std::atomic<bool>& cancel) {
  // Copied before the request is moved, as read_limited needs it for its message.
  const std::string url = request.url;
  auto response = start_request(agent, std::move(request), cancel);
  if (!response) return fail(std::move(response.error()));
  auto body = read_limited(response->body, limit, url);
  if (!body) return fail(std::move(body.error()));
  return FetchedResponse{response->status, std::move(response->headers), std::move(*body)};
}

std::string url_without_query(std::string_view url) {
  return std::string(url.substr(0, url.find('?')));
}

}  // namespace wq
