#include "worker/stdin_watch.h"

#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <thread>

#include "core/base/leak_check.h"

namespace wq {

void watch_stdin(const std::atomic<bool>& finished) {
  std::thread([&finished] {
    char buffer[256];
    for (;;) {
      const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
      if (got > 0 || (got < 0 && errno == EINTR)) continue;
      break;
    }
    // Quits without running destructors: the main thread may be deep inside
    // the engine. FFmpeg dies with us (it is started to die with its parent).
    // _exit skips the leak check of a sanitizer build, which runs first.
    if (finished.load()) {
      check_leaks_before_exit();
      ::_exit(0);
    }
    constexpr std::string_view message = "Standard input was closed, so the transcription stopped.\n";
    [[maybe_unused]] auto written = ::write(STDERR_FILENO, message.data(), message.size());
    check_leaks_before_exit();
    ::_exit(3);
  }).detach();
}

}  // namespace wq
