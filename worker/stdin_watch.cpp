#include "worker/stdin_watch.h"

#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <thread>

namespace wq {

void watch_stdin(const std::atomic<bool>& finished) {
  std::thread([&finished] {
    char buffer[256];
    for (;;) {
      const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
      if (got > 0 || (got < 0 && errno == EINTR)) continue;
      break;
    }
    if (finished.load()) ::_exit(0);
    constexpr std::string_view message = "Standard input was closed, so the transcription stopped.\n";
    [[maybe_unused]] auto written = ::write(STDERR_FILENO, message.data(), message.size());
    // Quits without running destructors: the main thread may be deep inside
    // the engine. FFmpeg dies with us (it is started to die with its parent).
    ::_exit(3);
  }).detach();
}

}  // namespace wq
