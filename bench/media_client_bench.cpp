// A load generator for the media server's throughput figures that costs
// little per answer: each connection asks for one random range of a file (or
// the whole file), reads the answer's head, checks its status and length, and
// lets the kernel drop the body's bytes (MSG_TRUNC) instead of copying them
// out, so that the server's work, not the client's, sets the rate. A general
// client (wrk) copies every byte out of its socket, 8 KiB a read, which costs
// it several times what sending the range costs a server.
//   media_client_bench URL FILE_BYTES RANGE_BYTES CONNECTIONS THREADS SECONDS
// RANGE_BYTES 0 asks for the whole file. Each connection carries one request
// ("Connection: close"), then the next one connects. Prints one line:
//   RESULT requests duration_us p50_us p99_us errors slowest_us ran_ns waited_ns body_bytes
// where a request's latency runs from its connect to its answer's last byte,
// a request still under way when time is up is not counted, and the last two
// are the client's own threads' time run and time ready but waiting for a
// processor, summed: a client whose threads were busy nearly all of the run
// set the rate itself. The body bytes count every byte received before time
// was up, of answers that ended or not (the rate of whole downloads).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Target {
  sockaddr_in address{};
  std::string host;  // "127.0.0.1:port"
  std::string path;
  uint64_t file_bytes = 0;
  uint64_t range_bytes = 0;  // 0: the whole file
};

struct Connection {
  int fd = -1;
  Clock::time_point started;
  std::string head;   // received so far, until the empty line
  bool in_body = false;
  uint64_t body_left = 0;
  uint64_t expected = 0;
};

struct Tally {
  uint64_t requests = 0;
  uint64_t errors = 0;
  uint64_t body_bytes = 0;  // received before time was up, whole answers or not
  // Nanoseconds the thread ran, and was ready to run but waited for a
  // processor.
  uint64_t ran_ns = 0;
  uint64_t waited_ns = 0;
  std::vector<uint32_t> latencies_us;
};

bool parse_number(std::string_view text, uint64_t& into) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), into);
  return error == std::errc() && end == text.data() + text.size();
}

// The value of a header in a head, names compared without case.
std::string_view header_value(std::string_view head, std::string_view name) {
  size_t at = head.find("\r\n");
  while (at != std::string_view::npos && at + 2 < head.size()) {
    size_t line_start = at + 2;
    size_t line_end = head.find("\r\n", line_start);
    if (line_end == std::string_view::npos) break;
    std::string_view line = head.substr(line_start, line_end - line_start);
    size_t colon = line.find(':');
    if (colon == name.size() &&
        std::equal(name.begin(), name.end(), line.begin(),
                   [](char a, char b) { return std::tolower(a) == std::tolower(b); })) {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      return value;
    }
    at = line_end;
  }
  return {};
}

class Worker {
 public:
  Worker(const Target& target, int connections, uint64_t seed, Clock::time_point end)
      : target_(target), connections_(connections), random_(seed), end_(end) {}

  void run() {
    poller_ = ::epoll_create1(EPOLL_CLOEXEC);
    std::vector<Connection> slots(static_cast<size_t>(connections_));
    for (auto& slot : slots) open(slot);
    epoll_event events[64];
    char buffer[4096];
    while (Clock::now() < end_) {
      int ready = ::epoll_wait(poller_, events, 64, 50);
      for (int i = 0; i < ready; ++i) {
        auto& slot = *static_cast<Connection*>(events[i].data.ptr);
        if (events[i].events & EPOLLOUT) {
          send_request(slot);
          continue;
        }
        read_answer(slot, buffer, sizeof buffer);
      }
    }
    for (auto& slot : slots)
      if (slot.fd >= 0) ::close(slot.fd);
    ::close(poller_);
    if (FILE* stat = std::fopen("/proc/thread-self/schedstat", "r")) {
      unsigned long long ran = 0, waited = 0;
      if (std::fscanf(stat, "%llu %llu", &ran, &waited) == 2) {
        tally.ran_ns = ran;
        tally.waited_ns = waited;
      }
      std::fclose(stat);
    }
  }

  Tally tally;

 private:
  void open(Connection& slot) {
    slot = Connection{};
    slot.started = Clock::now();
    slot.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int on = 1;
    ::setsockopt(slot.fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (::connect(slot.fd, reinterpret_cast<const sockaddr*>(&target_.address), sizeof target_.address) != 0 &&
        errno != EINPROGRESS) {
      fail(slot);
      return;
    }
    epoll_event event{};
    event.events = EPOLLOUT;
    event.data.ptr = &slot;
    ::epoll_ctl(poller_, EPOLL_CTL_ADD, slot.fd, &event);
  }

  void send_request(Connection& slot) {
    int error = 0;
    socklen_t length = sizeof error;
    ::getsockopt(slot.fd, SOL_SOCKET, SO_ERROR, &error, &length);
    if (error != 0) return fail(slot);
    std::string request = "GET " + target_.path + " HTTP/1.1\r\nHost: " + target_.host + "\r\n";
    if (target_.range_bytes > 0) {
      std::uniform_int_distribution<uint64_t> first(0, target_.file_bytes - target_.range_bytes);
      uint64_t from = first(random_);
      request += "Range: bytes=" + std::to_string(from) + "-" + std::to_string(from + target_.range_bytes - 1) + "\r\n";
      slot.expected = target_.range_bytes;
    } else {
      slot.expected = target_.file_bytes;
    }
    request += "Connection: close\r\n\r\n";
    // A request this short always fits a fresh socket's buffer.
    if (::send(slot.fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
      return fail(slot);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.ptr = &slot;
    ::epoll_ctl(poller_, EPOLL_CTL_MOD, slot.fd, &event);
  }

  void read_answer(Connection& slot, char* buffer, size_t size) {
    for (;;) {
      if (!slot.in_body) {
        ssize_t got = ::recv(slot.fd, buffer, size, MSG_DONTWAIT);
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) return;
        if (got <= 0) return fail(slot);
        slot.head.append(buffer, static_cast<size_t>(got));
        size_t end = slot.head.find("\r\n\r\n");
        if (end == std::string::npos) {
          if (slot.head.size() > 65536) return fail(slot);
          continue;
        }
        std::string_view head(slot.head.data(), end + 2);
        const bool ranged = target_.range_bytes > 0;
        uint64_t length = 0;
        if (!head.starts_with(ranged ? "HTTP/1.1 206 " : "HTTP/1.1 200 ") ||
            !parse_number(header_value(head, "content-length"), length) || length != slot.expected)
          return fail(slot);
        const uint64_t early = slot.head.size() - (end + 4);
        if (early > length) return fail(slot);
        slot.body_left = length - early;
        tally.body_bytes += early;
        slot.in_body = true;
      }
      while (slot.body_left > 0) {
        // The kernel drops the bytes: nothing is copied out.
        const size_t asked = static_cast<size_t>(std::min<uint64_t>(slot.body_left, uint64_t{1} << 30));
        ssize_t got = ::recv(slot.fd, nullptr, asked, MSG_DONTWAIT | MSG_TRUNC);
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) return;
        if (got <= 0) return fail(slot);
        slot.body_left -= static_cast<uint64_t>(got);
        if (Clock::now() < end_) tally.body_bytes += static_cast<uint64_t>(got);
      }
      finish(slot);
      return;
    }
  }

  void finish(Connection& slot) {
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - slot.started);
    ::close(slot.fd);
    slot.fd = -1;
    if (Clock::now() >= end_) return;
    ++tally.requests;
    tally.latencies_us.push_back(static_cast<uint32_t>(std::min<int64_t>(took.count(), UINT32_MAX)));
    open(slot);
  }

  void fail(Connection& slot) {
    if (slot.fd >= 0) ::close(slot.fd);
    slot.fd = -1;
    if (Clock::now() >= end_) return;
    ++tally.errors;
    open(slot);
  }

  const Target& target_;
  int connections_;
  std::mt19937_64 random_;
  Clock::time_point end_;
  int poller_ = -1;
};

bool parse_url(std::string_view url, Target& target) {
  constexpr std::string_view scheme = "http://";
  if (!url.starts_with(scheme)) return false;
  url.remove_prefix(scheme.size());
  size_t slash = url.find('/');
  if (slash == std::string_view::npos) return false;
  target.host = std::string(url.substr(0, slash));
  target.path = std::string(url.substr(slash));
  size_t colon = target.host.rfind(':');
  uint64_t port = 0;
  if (colon == std::string::npos || !parse_number(std::string_view(target.host).substr(colon + 1), port) ||
      port == 0 || port > 65535)
    return false;
  target.address.sin_family = AF_INET;
  target.address.sin_port = htons(static_cast<uint16_t>(port));
  return ::inet_pton(AF_INET, target.host.substr(0, colon).c_str(), &target.address.sin_addr) == 1;
}

}  // namespace

int main(int argc, char** argv) {
  Target target;
  uint64_t connections = 0, threads = 0, seconds = 0;
  if (argc != 7 || !parse_url(argv[1], target) || !parse_number(argv[2], target.file_bytes) ||
      !parse_number(argv[3], target.range_bytes) || !parse_number(argv[4], connections) ||
      !parse_number(argv[5], threads) || !parse_number(argv[6], seconds) || connections == 0 || threads == 0 ||
      threads > connections || target.range_bytes > target.file_bytes) {
    std::fprintf(stderr, "usage: media_client_bench URL FILE_BYTES RANGE_BYTES CONNECTIONS THREADS SECONDS\n");
    return 2;
  }
  const auto start = Clock::now();
  const auto end = start + std::chrono::seconds(seconds);
  std::vector<Worker> workers;
  workers.reserve(threads);
  for (uint64_t i = 0; i < threads; ++i) {
    const auto share = static_cast<int>(connections / threads + (i < connections % threads ? 1 : 0));
    workers.emplace_back(target, share, i + 1, end);
  }
  std::vector<std::thread> running;
  for (auto& worker : workers) running.emplace_back([&worker] { worker.run(); });
  for (auto& thread : running) thread.join();
  const auto duration = std::chrono::duration_cast<std::chrono::microseconds>(end - start).count();

  Tally all;
  for (auto& worker : workers) {
    all.requests += worker.tally.requests;
    all.errors += worker.tally.errors;
    all.body_bytes += worker.tally.body_bytes;
    all.ran_ns += worker.tally.ran_ns;
    all.waited_ns += worker.tally.waited_ns;
    all.latencies_us.insert(all.latencies_us.end(), worker.tally.latencies_us.begin(),
                            worker.tally.latencies_us.end());
  }
  std::sort(all.latencies_us.begin(), all.latencies_us.end());
  auto percentile = [&](double share) -> uint64_t {
    if (all.latencies_us.empty()) return 0;
    const auto at = static_cast<size_t>(share * static_cast<double>(all.latencies_us.size() - 1) + 0.5);
    return all.latencies_us[at];
  };
  std::printf("RESULT %llu %lld %llu %llu %llu %llu %llu %llu %llu\n", static_cast<unsigned long long>(all.requests),
              static_cast<long long>(duration), static_cast<unsigned long long>(percentile(0.5)),
              static_cast<unsigned long long>(percentile(0.99)), static_cast<unsigned long long>(all.errors),
              static_cast<unsigned long long>(all.latencies_us.empty() ? 0 : all.latencies_us.back()),
              static_cast<unsigned long long>(all.ran_ns), static_cast<unsigned long long>(all.waited_ns),
              static_cast<unsigned long long>(all.body_bytes));
  return 0;
}
