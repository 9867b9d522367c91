// Starts the app server without a window and runs until SIGINT or SIGTERM;
// the page can then be opened in a browser at the address printed.

#include <signal.h>

#include <cstdio>

#include "desktop/app_server/app_server.h"

int main() {
  // Blocked before any thread starts, so only the wait below receives them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  auto server = wq::AppServer::start({});
  if (!server) {
    std::fprintf(stderr, "start the app server: %s\n", server.error().text().c_str());
    return 1;
  }
  std::fprintf(stderr, "Wrenquill is serving its page at %s\n", server.value()->origin().c_str());

  int signal_number = 0;
  sigwait(&stop_signals, &signal_number);
  return 0;
}
