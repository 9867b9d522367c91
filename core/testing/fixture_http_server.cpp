/*
 * Serves scripted answers over real sockets, so client code can be tested against them. The
 * constructor sets up TLS and the listening socket, then starts one thread that accepts; each
 * connection gets its own thread, which reads one request, picks a handler by path, applies a
 * range and writes the answer. One mutex guards the routes, the recorded requests and the lists of
 * threads and descriptors, and it is never held while a handler runs or an answer is sent.
 * Stopping relies on a pipe that wakes waiting answers and on shutting down sockets to free
 * blocked calls.
 */
#include "core/testing/fixture_http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/testing/test_certificates.h"

namespace wq::testing {

namespace {

std::string lower(std::string text) {
  // The parameter is unsigned because tolower is undefined for negative values, which a plain char
  // can hold.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

const char* reason_for(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 206:
      return "Partial Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 416:
      return "Range Not Satisfiable";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    // A status not listed still gets a phrase, so a test may answer with any number.
    default:
      return "Status";
  }
}

}  // namespace

// The certificate and key every HTTPS connection of one server uses.
struct FixtureHttpServer::Tls {
  SSL_CTX* context = nullptr;
  ~Tls() {
    if (context) SSL_CTX_free(context);
  }
};

// One accepted connection, plain or TLS.
class FixtureHttpServer::Connection {
 public:
  // A null `tls` means plain HTTP. The handshake blocks, and it runs in the connection's own
  // thread, so a slow client doesn't hold up accepting. The descriptor is only borrowed: serve
  // closes it.
  Connection(int fd, SSL_CTX* tls) : fd_(fd) {
    if (!tls) return;
    ssl_ = SSL_new(tls);
    SSL_set_fd(ssl_, fd);
    if (SSL_accept(ssl_) != 1) broken_ = true;
  }
  ~Connection() {
    if (ssl_) {
      // Sends the TLS closing message, which must not be tried after a failed handshake. The
      // descriptor has to be open still, so this object must go before serve closes it.
      if (!broken_) SSL_shutdown(ssl_);
      SSL_free(ssl_);
    }
  }
  bool broken() const { return broken_; }

  ssize_t read(char* buffer, std::size_t size) {
    if (ssl_) {
      const int got = SSL_read(ssl_, buffer, static_cast<int>(size));
      // Gives TLS the results of recv: above 0 for bytes, 0 when the peer closed in order, -1 for
      // anything else.
      return got > 0 ? got : (SSL_get_error(ssl_, got) == SSL_ERROR_ZERO_RETURN ? 0 : -1);
    }
    ssize_t got;
    do {
      got = ::recv(fd_, buffer, size, 0);
    } while (got < 0 && errno == EINTR);
    return got;
  }

  bool write(std::string_view data) {
    // One call may take only part of the data, so the loop goes on with the rest. Empty data sends
    // nothing and succeeds, which an answer that stalls right after its headers depends on.
    while (!data.empty()) {
      ssize_t sent;
      if (ssl_) {
        sent = SSL_write(ssl_, data.data(), static_cast<int>(data.size()));
      } else {
        // The flag keeps a closed peer from raising SIGPIPE. SSL_write has no such flag, which is
        // why serve also blocks the signal.
        sent = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
      }
      if (sent <= 0) return false;
      data.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }

 private:
  int fd_;
  SSL* ssl_ = nullptr;
  bool broken_ = false;
};

namespace {

// Reads one request (headers and a Content-Length body); false on a broken one.
template <typename Connection>
bool read_request(Connection& connection, FixtureRequest& request) {
  std::string data;
  char buffer[8192];
  std::size_t header_end;
  // Searches everything received so far, since the blank line may be split over two reads.
  while ((header_end = data.find("\r\n\r\n")) == std::string::npos) {
    const ssize_t got = connection.read(buffer, sizeof buffer);
    if (got <= 0) return false;
    data.append(buffer, static_cast<std::size_t>(got));
  }
  std::istringstream head(data.substr(0, header_end));
  std::string line;
  std::getline(head, line);
  std::istringstream request_line(line);
  request_line >> request.method >> request.target;
  while (std::getline(head, line)) {
    // Lines are split at "\n", so each keeps its "\r" except the last, whose line end was cut off
    // with the blank line.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    auto value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    // A name sent twice keeps its last value.
    request.headers[lower(line.substr(0, colon))] = value;
  }
  std::string path = request.target;
  if (const auto scheme = path.find("://"); scheme != std::string::npos) {
    const auto slash = path.find('/', scheme + 3);
    path = slash == std::string::npos ? "/" : path.substr(slash);
  }
  request.path = path.substr(0, path.find('?'));
  // Part of the body may have come with the headers. It counts towards the length: of 10 bytes
  // with 4 already here, the loop below waits for 6 more.
  request.body = data.substr(header_end + 4);
  const auto length_text = request.header("content-length");
  const std::size_t length = length_text.empty() ? 0 : std::stoul(length_text);
  while (request.body.size() < length) {
    const ssize_t got = connection.read(buffer, sizeof buffer);
    if (got <= 0) return false;
    request.body.append(buffer, static_cast<std::size_t>(got));
  }
  return true;
}

}  // namespace

// A missing header and an empty one both give an empty string. The name must be in lower case
// because the map's keys are.
std::string FixtureRequest::header(const std::string& lower_case_name) const {
  const auto found = headers.find(lower_case_name);
  return found == headers.end() ? std::string() : found->second;
}

FixtureResponse FixtureResponse::text(std::string body, int status) {
  FixtureResponse response;
  response.status = status;
  response.body = std::move(body);
  return response;
}

// Reads the file at the time of the call, so later changes to it don't show. A file that can't be
// opened gives an empty answer with status 200.
FixtureResponse FixtureResponse::file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return text(content.str());
}

FixtureResponse FixtureResponse::redirect(std::string location, int status) {
  FixtureResponse response;
  response.status = status;
  response.headers.emplace_back("Location", std::move(location));
  return response;
}

FixtureHttpServer::FixtureHttpServer(FixtureServerOptions options) {
  if (options.https) {
    const TestCertificates certificates = make_test_certificates();
    tls_ = std::make_unique<Tls>();
    tls_->context = SSL_CTX_new(TLS_server_method());
    BIO* cert_bio = BIO_new_mem_buf(certificates.server_cert_pem.data(),
                                    static_cast<int>(certificates.server_cert_pem.size()));
    X509* cert = PEM_read_bio_X509(cert_bio, nullptr, nullptr, nullptr);
    BIO* key_bio = BIO_new_mem_buf(certificates.server_key_pem.data(),
                                   static_cast<int>(certificates.server_key_pem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(key_bio, nullptr, nullptr, nullptr);
    // The certificate goes in first, so that setting the key also checks that the two belong
    // together. The context holds its own references, so both can be freed right after.
    const bool ready = cert && key && SSL_CTX_use_certificate(tls_->context, cert) == 1 &&
                       SSL_CTX_use_PrivateKey(tls_->context, key) == 1;
    X509_free(cert);
    EVP_PKEY_free(key);
    BIO_free(cert_bio);
    BIO_free(key_bio);
    if (!ready) throw std::runtime_error("fixture server cannot load its certificate");
    // An array and not a literal, because mkdtemp writes the final name over the X's.
    char folder[] = "/tmp/wq-fixture-ca-XXXXXX";
    if (!::mkdtemp(folder)) throw std::runtime_error("mkdtemp failed");
    ca_file_ = std::filesystem::path(folder) / "ca.pem";
    // The temporary stream closes at the end of the statement, so the file is complete before any
    // client can ask for it.
    std::ofstream(ca_file_) << certificates.ca_pem;
  }
  // Its one byte is written by stop and never read, so the pipe stays readable and wakes every
  // waiting answer, not just the first.
  if (::pipe2(stop_pipe_, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free one. The number is read back below, once the socket is
  // bound.
  address.sin_port = 0;
  if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listen_fd_, 64) != 0)
    throw std::runtime_error("fixture server cannot listen");
  socklen_t size = sizeof address;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &size);
  port_ = ntohs(address.sin_port);
  // Comes last: the thread uses the TLS context, the pipe and the listening socket without a lock,
  // so they must be in place before it starts.
  acceptor_ = std::thread([this] { accept_loop(); });
}

FixtureHttpServer::~FixtureHttpServer() {
  stop();
  // The authority's folder goes with the server that made it.
  if (!ca_file_.empty()) {
    // A destructor must not throw, so a failed removal is passed over.
    std::error_code ignored;
    std::filesystem::remove_all(ca_file_.parent_path(), ignored);
  }
}

void FixtureHttpServer::stop() {
  // Only the first call does the work, so a test may stop the server itself and still let the
  // destructor run.
  if (stopping_.exchange(true)) return;
  ssize_t ignored = ::write(stop_pipe_[1], "x", 1);
  (void)ignored;
  ::shutdown(listen_fd_, SHUT_RDWR);
  // Once this thread is gone no connection can be added, so the lists below are complete.
  acceptor_.join();
  std::vector<std::thread> connections;
  {
    std::lock_guard lock(mutex_);
    // A descriptor in the list is still open, because serve removes it under this lock before
    // closing it. Shutting it down ends a blocked read or write in its thread.
    for (int fd : connection_fds_) ::shutdown(fd, SHUT_RDWR);
    connections.swap(connections_);
  }
  // Joined without the lock, which each of these threads needs once more to finish. The pipe is
  // closed only after them, since they may still be polling it.
  for (auto& thread : connections) thread.join();
  ::close(listen_fd_);
  ::close(stop_pipe_[0]);
  ::close(stop_pipe_[1]);
}

void FixtureHttpServer::route(const std::string& path, FixtureResponse response) {
  // The handler returns a copy each time, so cutting an answer to a range leaves the route's own
  // answer whole.
  route(path, [response](const FixtureRequest&) { return response; });
}

void FixtureHttpServer::route(const std::string& path, FixtureHandler handler) {
  std::lock_guard lock(mutex_);
  routes_[path] = std::move(handler);
}

std::string FixtureHttpServer::url(std::string_view path_and_query) const {
  return (tls_ ? "https://" : "http://") + authority() + std::string(path_and_query);
}

std::string FixtureHttpServer::authority() const {
  return "127.0.0.1:" + std::to_string(port_);
}

std::vector<FixtureRequest> FixtureHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void FixtureHttpServer::accept_loop() {
  while (!stopping_) {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    std::lock_guard lock(mutex_);
    // Looks again under the lock, since the server may have been stopped while accept4 was
    // waiting.
    if (stopping_) {
      ::close(fd);
      return;
    }
    ++open_connections_;
    connection_fds_.push_back(fd);
    // Threads whose answer is done are joined as new ones come, so a long
    // run of requests (a benchmark's) keeps only the live ones.
    std::erase_if(connections_, [&](std::thread& thread) {
      // A thread adds its id in its last locked step, so joining it while holding the lock can't
      // deadlock. The id is erased because a later thread may be given the same one.
      if (!finished_.contains(thread.get_id())) return false;
      finished_.erase(thread.get_id());
      thread.join();
      return true;
    });
    connections_.emplace_back([this, fd] { serve(fd); });
  }
}

// Waits `pause` (or until the client hangs up or the server stops when
// `pause` is negative); false when the answer should end.
bool FixtureHttpServer::wait_or_stop(int fd, std::chrono::milliseconds pause) {
  // POLLRDHUP reports that the client closed its sending side, without reading anything from the
  // socket.
  pollfd watch[2] = {{stop_pipe_[0], POLLIN, 0}, {fd, POLLRDHUP, 0}};
  const int timeout = pause.count() < 0 ? -1 : static_cast<int>(pause.count());
  while (true) {
    const int ready = ::poll(watch, 2, timeout);
    if (ready < 0 && errno == EINTR) continue;
    // Only running out of time lets the answer go on. A negative pause never does, so such a wait
    // always ends in false.
    if (ready == 0) return true;
    return false;
  }
}

namespace {

// A single byte range of a whole answer, as a file server gives it: 206 with
// its bytes, or 416 past the end. A client that seeks (FFmpeg in an MP4)
// must get the bytes it asked for. Anything else about the range (several,
// reversed, another unit) is ignored and the whole answer sent.
void answer_range(const FixtureRequest& request, FixtureResponse& response) {
  const auto asked = request.headers.find("range");
  // Ranges apply only to a plain 200 whose declared length is the real one.
  if (asked == request.headers.end() || response.status != 200 || response.declared_length ||
      response.omit_length)
    return;
  std::string_view spec = asked->second;
  if (!spec.starts_with("bytes=") || spec.find(',') != std::string_view::npos) return;
  spec.remove_prefix(6);
  const std::size_t dash = spec.find('-');
  if (dash == std::string_view::npos) return;
  auto number = [](std::string_view text) -> std::optional<std::size_t> {
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be digits: "12x", "-5" and an empty text are all refused.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
  };
  const std::size_t size = response.body.size();
  std::size_t first = 0, last = size == 0 ? 0 : size - 1;
  if (dash == 0) {
    const auto suffix = number(spec.substr(1));
    if (!suffix) return;
    // "bytes=-4" of 10 bytes starts at 6 and runs to 9. A suffix longer than the body starts at 0
    // instead of wrapping around.
    first = size - std::min(*suffix, size);
  } else {
    const auto from = number(spec.substr(0, dash));
    const auto to = dash + 1 < spec.size() ? number(spec.substr(dash + 1)) : std::optional<std::size_t>();
    if (!from || (to && *to < *from) || (dash + 1 < spec.size() && !to)) return;
    first = *from;
    // An end past the body is clipped: "bytes=2-99" of 10 bytes gives 2 to 9.
    if (to) last = std::min(*to, last);
  }
  const std::string total = std::to_string(size);
  // For 10 bytes, a start of 10 is already too far. An empty body has no valid start, so it always
  // ends here.
  if (first >= size) {
    response.status = 416;
    response.body.clear();
    response.headers.emplace_back("Content-Range", "bytes */" + total);
    return;
  }
  response.status = 206;
  response.body = response.body.substr(first, last - first + 1);
  response.headers.emplace_back("Content-Range",
                                "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + total);
}

}  // namespace

void FixtureHttpServer::serve(int fd) {
  // A client that goes away mid-answer must not raise SIGPIPE in the test
  // program: blocked here, the signal stays with this thread and dies with it.
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
  auto connection = std::make_unique<Connection>(fd, tls_ ? tls_->context : nullptr);
  FixtureRequest request;
  if (!connection->broken() && read_request(*connection, request)) {
    // Copied under the lock and called outside it, so a handler may take its time or use the
    // server itself, for example to change a route.
    FixtureHandler handler;
    {
      std::lock_guard lock(mutex_);
      // Recorded before the answer is written, so a client that has its answer can count on the
      // request being in the list.
      requests_.push_back(request);
      const auto found = routes_.find(request.path);
      if (found != routes_.end()) handler = found->second;
    }
    FixtureResponse response = handler ? handler(request) : FixtureResponse::text("not found", 404);
    // Must come before the head is built, because it changes the status, the headers and the
    // body's size.
    answer_range(request, response);
    std::string head =
        "HTTP/1.1 " + std::to_string(response.status) + " " + reason_for(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
    if (!response.omit_length)
      head += "Content-Length: " + std::to_string(response.declared_length.value_or(response.body.size())) +
              "\r\n";
    head += "Connection: close\r\n\r\n";
    bool going = connection->write(head);
    std::string_view body(response.body);
    if (going && response.stall_after) {
      if (connection->write(body.substr(0, *response.stall_after)))
        wait_or_stop(fd, std::chrono::milliseconds(-1));
      going = false;
    }
    // With pieces of 4, a body of 10 goes out as 4, 4 and 2 with two pauses. There is none after
    // the last piece.
    while (going && !body.empty()) {
      const std::size_t piece = response.trickle_bytes ? *response.trickle_bytes : body.size();
      going = connection->write(body.substr(0, piece));
      body.remove_prefix(std::min(piece, body.size()));
      if (going && response.trickle_bytes && !body.empty()) going = wait_or_stop(fd, response.trickle_pause);
    }
    if (!going && !stopping_.load()) ++answers_left_;
  }
  connection.reset();
  {
    std::lock_guard lock(mutex_);
    // Taken off the list before it is closed, as the system may reuse the number at once and stop
    // would then shut down a stranger's socket.
    std::erase(connection_fds_, fd);
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
    finished_.insert(std::this_thread::get_id());
  }
  // Falls only after the socket is closed, so a client can see the end of its answer a moment
  // before the count changes.
  --open_connections_;
}

}  // namespace wq::testing
