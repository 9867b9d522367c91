// The transcription worker (wrenquill-worker, and wrenquill-worker-cuda from
// the same source): prints the words of a media file as JSON lines, one line
// per window of sound. Every failure ends it with a non-zero exit code and
// one line on standard error saying why; it exits with 0 only after the last
// line was printed.

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "worker/stdin_watch.h"
#include "worker/transcribe_media.h"
#include "worker/worker_options.h"

#ifndef WRENQUILL_WORKER_DEFAULT_PROVIDER
#define WRENQUILL_WORKER_DEFAULT_PROVIDER "cpu"
#endif

namespace {

std::atomic<bool> finished{false};

wq::Result<void> print_line(std::string_view line) {
  std::string text(line);
  text += '\n';
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t wrote = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return wq::fail(std::string("Standard output was closed (") + std::strerror(errno) + ").");
    done += static_cast<std::size_t>(wrote);
  }
  return {};
}

int fail_with(const std::string& reason, int code) {
  std::string line = reason;
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  std::fprintf(stderr, "%s\n", line.c_str());
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  // A closed standard output is reported as a failed write, not a silent death.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    auto options = wq::parse_worker_options(arguments, WRENQUILL_WORKER_DEFAULT_PROVIDER);
    if (!options) return fail_with(options.error().text(), 2);
    if (options->exit_on_stdin_close) wq::watch_stdin(finished);
    auto done = wq::transcribe_media(*options, print_line);
    if (!done) return fail_with(done.error().text(), 1);
    finished = true;
    return 0;
  } catch (const std::exception& error) {
    // The speech engine's own messages often end with a full stop already.
    std::string reason = error.what();
    if (reason.empty()) return fail_with("The transcription failed.", 1);
    if (!std::string_view(".!?").contains(reason.back())) reason += '.';
    return fail_with("The transcription failed: " + reason, 1);
  }
}
