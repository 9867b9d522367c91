#include "core/testing/fixture_http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace wq::testing {

namespace {

std::string lower(std::string text) {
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
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// Reads one request (headers and a Content-Length body); false on a broken one.
bool read_request(int fd, FixtureRequest& request) {
  std::string data;
  char buffer[8192];
  std::size_t header_end;
  while ((header_end = data.find("\r\n\r\n")) == std::string::npos) {
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    data.append(buffer, static_cast<std::size_t>(got));
  }
  std::istringstream head(data.substr(0, header_end));
  std::string line;
  std::getline(head, line);
  std::istringstream request_line(line);
  request_line >> request.method >> request.target;
  while (std::getline(head, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    auto value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    request.headers[lower(line.substr(0, colon))] = value;
  }
  std::string path = request.target;
  if (const auto scheme = path.find("://"); scheme != std::string::npos) {
    const auto slash = path.find('/', scheme + 3);
    path = slash == std::string::npos ? "/" : path.substr(slash);
  }
  request.path = path.substr(0, path.find('?'));
  request.body = data.substr(header_end + 4);
  const auto length_text = request.header("content-length");
  const std::size_t length = length_text.empty() ? 0 : std::stoul(length_text);
  while (request.body.size() < length) {
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    request.body.append(buffer, static_cast<std::size_t>(got));
  }
  return true;
}

}  // namespace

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

FixtureHttpServer::FixtureHttpServer() {
  if (::pipe2(stop_pipe_, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listen_fd_, 64) != 0)
    throw std::runtime_error("fixture server cannot listen");
  socklen_t size = sizeof address;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &size);
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

FixtureHttpServer::~FixtureHttpServer() {
  stop();
}

void FixtureHttpServer::stop() {
  if (stopping_.exchange(true)) return;
  ssize_t ignored = ::write(stop_pipe_[1], "x", 1);
  (void)ignored;
  ::shutdown(listen_fd_, SHUT_RDWR);
  acceptor_.join();
  std::vector<std::thread> connections;
  {
    std::lock_guard lock(mutex_);
    for (int fd : connection_fds_) ::shutdown(fd, SHUT_RDWR);
    connections.swap(connections_);
  }
  for (auto& thread : connections) thread.join();
  ::close(listen_fd_);
  ::close(stop_pipe_[0]);
  ::close(stop_pipe_[1]);
}

void FixtureHttpServer::route(const std::string& path, FixtureResponse response) {
  route(path, [response](const FixtureRequest&) { return response; });
}

void FixtureHttpServer::route(const std::string& path, FixtureHandler handler) {
  std::lock_guard lock(mutex_);
  routes_[path] = std::move(handler);
}

std::string FixtureHttpServer::url(std::string_view path_and_query) const {
  return "http://" + authority() + std::string(path_and_query);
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
    if (stopping_) {
      ::close(fd);
      return;
    }
    ++open_connections_;
    connection_fds_.push_back(fd);
    connections_.emplace_back([this, fd] { serve(fd); });
  }
}

// Waits `pause` (or until the client hangs up or the server stops when
// `pause` is negative); false when the answer should end.
bool FixtureHttpServer::wait_or_stop(int fd, std::chrono::milliseconds pause) {
  pollfd watch[2] = {{stop_pipe_[0], POLLIN, 0}, {fd, POLLRDHUP, 0}};
  const int timeout = pause.count() < 0 ? -1 : static_cast<int>(pause.count());
  while (true) {
    const int ready = ::poll(watch, 2, timeout);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) return true;
    return false;
  }
}

void FixtureHttpServer::serve(int fd) {
  FixtureRequest request;
  if (read_request(fd, request)) {
    FixtureHandler handler;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
      const auto found = routes_.find(request.path);
      if (found != routes_.end()) handler = found->second;
    }
    const FixtureResponse response = handler ? handler(request) : FixtureResponse::text("not found", 404);
    std::string head =
        "HTTP/1.1 " + std::to_string(response.status) + " " + reason_for(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
    if (!response.omit_length)
      head += "Content-Length: " + std::to_string(response.declared_length.value_or(response.body.size())) +
              "\r\n";
    head += "Connection: close\r\n\r\n";
    bool going = send_all(fd, head);
    std::string_view body(response.body);
    if (going && response.stall_after) {
      if (send_all(fd, body.substr(0, *response.stall_after)))
        wait_or_stop(fd, std::chrono::milliseconds(-1));
      going = false;
    }
    while (going && !body.empty()) {
      const std::size_t piece = response.trickle_bytes ? *response.trickle_bytes : body.size();
      going = send_all(fd, body.substr(0, piece));
      body.remove_prefix(std::min(piece, body.size()));
      if (going && response.trickle_bytes && !body.empty()) going = wait_or_stop(fd, response.trickle_pause);
    }
  }
  {
    std::lock_guard lock(mutex_);
    std::erase(connection_fds_, fd);
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
  }
  --open_connections_;
}

}  // namespace wq::testing
