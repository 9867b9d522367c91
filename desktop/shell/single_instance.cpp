#include "desktop/shell/single_instance.h"

#include <glib-unix.h>
#include <glib.h>
#include <openssl/evp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace wq {
namespace {

// The ask is "show", a line feed, then each handed-over path ended by a NUL
// byte; the asking side then shuts its sending half, so the end of the paths
// is the end of the stream.
constexpr std::string_view kAsk = "show\n";
constexpr std::string_view kAnswer = "shown\n";
// More than a start's arguments can ever hold; a peer sending more is cut off.
constexpr size_t kMaxHandedOver = 4 << 20;
// A start sends its whole ask at once; a peer still sending after this is cut
// off, however it spaces its bytes.
constexpr auto kWholeAskLimit = std::chrono::seconds(2);
// Hand-overs read at the same time; a peer beyond them is turned away.
constexpr int kMaxReading = 4;

std::string user_name() {
  if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_name) return entry->pw_name;
  return std::to_string(::getuid());
}

std::string short_digest(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned int i = 0; i < 8 && i < length; ++i) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", digest[i]);
    hex += pair;
  }
  return hex;
}

sockaddr_un abstract_address(const std::string& name, socklen_t& length) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  size_t size = std::min(name.size(), sizeof(address.sun_path) - 1);
  std::memcpy(address.sun_path + 1, name.data(), size);  // sun_path[0] stays 0: abstract
  length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + size);
  return address;
}

bool peer_is_same_user(int fd) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return false;
  return credentials.uid == ::getuid();
}

void set_timeouts(int fd, int seconds) {
  timeval timeout{seconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Reads up to the first line feed (at most a few bytes are expected).
std::string read_line(int fd) {
  std::string line;
  char c;
  while (line.size() < 64 && ::recv(fd, &c, 1, 0) == 1) {
    line += c;
    if (c == '\n') break;
  }
  return line;
}

// The ask a later start sent: everything up to the end of its stream, read
// under one deadline for the whole of it; none when it didn't end in time,
// grew past the limit or failed.
std::optional<std::string> read_whole_ask(int fd) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + kWholeAskLimit;
  std::string bytes;
  char chunk[4096];
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd waiting{fd, POLLIN, 0};
    const int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n == 0) return bytes;
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      return std::nullopt;
    }
    bytes.append(chunk, static_cast<size_t>(n));
    if (bytes.size() > kAsk.size() + kMaxHandedOver) return std::nullopt;
  }
}

// The paths after the ask line: whole NUL-ended entries that are absolute;
// a cut-off last entry is dropped.
std::vector<std::string> paths_of(std::string_view bytes) {
  std::vector<std::string> paths;
  size_t start = 0;
  for (size_t end; (end = bytes.find('\0', start)) != std::string_view::npos; start = end + 1) {
    std::string path(bytes.substr(start, end - start));
    if (path.starts_with('/')) paths.push_back(std::move(path));
  }
  return paths;
}

std::string ask_text(const std::vector<std::string>& files) {
  std::string text(kAsk);
  for (const std::string& file : files) {
    text += file;
    text += '\0';
  }
  return text;
}

// Hands the files over and asks the running instance to show itself. Errors
// mean there is none that answered (it may have just ended).
Result<void> ask_running_instance(const std::string& name, const std::vector<std::string>& files) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(system_error(errno));
  socklen_t length;
  sockaddr_un address = abstract_address(name, length);
  set_timeouts(fd, 10);
  Result<void> outcome;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
    outcome = fail(system_error(errno));
  } else if (!peer_is_same_user(fd)) {
    outcome = fail("the running instance belongs to another user");
  } else if (!write_all(fd, ask_text(files)) || ::shutdown(fd, SHUT_WR) != 0 || read_line(fd) != kAnswer) {
    outcome = fail("the running instance did not answer");
  }
  ::close(fd);
  return outcome;
}

}  // namespace

// What the listener shares with the threads reading hand-overs: they may
// outlive it, so the callback runs only while `listening` holds, which the
// main thread alone reads and clears.
struct HandOverShared {
  SingleInstance::SecondStart on_second_start;
  bool listening = true;
  std::atomic<int> reading{0};
};

struct SingleInstance::Listener {
  int fd = -1;
  guint source = 0;
  std::shared_ptr<HandOverShared> shared;
};

namespace {

// One hand-over on a thread of its own: the whole ask read under its
// deadline, then the files given to the main thread; the answer goes back
// once the main thread took them (or gave up on them).
void read_hand_over(int peer, const std::shared_ptr<HandOverShared>& shared) {
  const auto ask = read_whole_ask(peer);
  if (ask && ask->starts_with(kAsk)) {
    struct Delivery {
      std::shared_ptr<HandOverShared> shared;
      std::vector<std::string> files;
      std::mutex mutex;
      std::condition_variable done_changed;
      bool done = false;
    };
    auto delivery = std::make_shared<Delivery>();
    delivery->shared = shared;
    delivery->files = paths_of(std::string_view(*ask).substr(kAsk.size()));
    auto* held = new std::shared_ptr<Delivery>(delivery);
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto& each = **static_cast<std::shared_ptr<Delivery>*>(data);
          if (each.shared->listening && each.shared->on_second_start)
            each.shared->on_second_start(std::move(each.files));
          return G_SOURCE_REMOVE;
        },
        held,
        [](gpointer data) {
          auto* each = static_cast<std::shared_ptr<Delivery>*>(data);
          {
            std::lock_guard lock((*each)->mutex);
            (*each)->done = true;
          }
          (*each)->done_changed.notify_all();
          delete each;
        });
    std::unique_lock lock(delivery->mutex);
    if (delivery->done_changed.wait_for(lock, std::chrono::seconds(10), [&] { return delivery->done; })) {
      lock.unlock();
      write_all(peer, kAnswer);
    }
  }
}

void serve_hand_over(int peer, std::shared_ptr<HandOverShared> shared) {
  // A peer's ask must never end the process: a throw that left this thread
  // would. The peer is closed unanswered instead.
  try {
    read_hand_over(peer, shared);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "A hand-over from another start ended on an error: %s\n", error.what());
  }
  ::close(peer);
  --shared->reading;
}

}  // namespace

Result<void> hand_over_to_running_instance(const std::string& name, const std::vector<std::string>& files) {
  return ask_running_instance(name, files);
}

std::vector<std::string> file_arguments(int argc, char** argv, const std::string& working_dir) {
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument.empty() || argument.starts_with('-')) continue;
    files.push_back((std::filesystem::path(working_dir) / argument).lexically_normal().string());
  }
  return files;
}

std::string single_instance_name(const std::string& identifier, const std::string& app_data_dir) {
  return identifier + ".single-instance." + user_name() + "." + short_digest(app_data_dir);
}

SingleInstance::SingleInstance(Role role, int listen_fd, SecondStart on_second_start) : role_(role) {
  if (role != Role::first) return;
  auto shared = std::make_shared<HandOverShared>();
  shared->on_second_start = std::move(on_second_start);
  listener_ = new Listener{listen_fd, 0, std::move(shared)};
  listener_->source = g_unix_fd_add(
      listen_fd, G_IO_IN,
      [](int fd, GIOCondition, gpointer data) -> gboolean {
        auto* listener = static_cast<Listener*>(data);
        int peer = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer < 0) return G_SOURCE_CONTINUE;
        // The main thread only accepts: a peer that trickles its ask holds a
        // reading thread, never the window.
        if (!peer_is_same_user(peer) || listener->shared->reading.load() >= kMaxReading) {
          ::close(peer);
          return G_SOURCE_CONTINUE;
        }
        set_timeouts(peer, 1);
        ++listener->shared->reading;
        // On the main loop, where a throw would end the process: a thread
        // that can't start turns the peer away.
        try {
          std::thread(serve_hand_over, peer, listener->shared).detach();
        } catch (const std::exception& error) {
          std::fprintf(stderr, "A hand-over from another start was turned away: %s\n", error.what());
          ::close(peer);
          --listener->shared->reading;
        }
        return G_SOURCE_CONTINUE;
      },
      listener_);
}

SingleInstance::SingleInstance(SingleInstance&& other) noexcept
    : role_(other.role_), listener_(other.listener_) {
  other.listener_ = nullptr;
}

SingleInstance::~SingleInstance() {
  if (!listener_) return;
  if (listener_->source) g_source_remove(listener_->source);
  listener_->shared->listening = false;
  ::close(listener_->fd);
  delete listener_;
}

Result<SingleInstance> SingleInstance::claim(const std::string& name, SecondStart on_second_start,
                                             const std::vector<std::string>& files) {
  // Two starts at the same moment: one binds, the other hands over. When the
  // holder ends between our bind and our connect, try again.
  for (int attempt = 0; attempt < 5; ++attempt) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail(system_error(errno).context("single instance"));
    socklen_t length;
    sockaddr_un address = abstract_address(name, length);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0) {
      if (::listen(fd, 8) != 0) {
        int error = errno;
        ::close(fd);
        return fail(system_error(error).context("single instance"));
      }
      return SingleInstance(Role::first, fd, std::move(on_second_start));
    }
    int error = errno;
    ::close(fd);
    if (error != EADDRINUSE) return fail(system_error(error).context("single instance"));
    auto asked = ask_running_instance(name, files);
    if (asked) return SingleInstance(Role::handed_over, -1, nullptr);
    if (asked.error().message() == "the running instance belongs to another user")
      return fail("single instance: " + asked.error().message());
  }
  return fail("single instance: another start holds the name but does not answer");
}

}  // namespace wq
