#include "desktop/testing/gtk_on_x.h"

#include <fcntl.h>
#include <gtk/gtk.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace wq::testing {
namespace {

namespace fs = std::filesystem;

// Longer than any of these tests takes on a loaded machine, shorter than
// the time the test runner gives each, so the tests queued behind the lock
// still run.
constexpr auto most_with_the_lock = std::chrono::minutes(3);
constexpr auto most_waiting_for_the_lock = std::chrono::minutes(4);

std::string command_line(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/cmdline", std::ios::binary);
  std::string text{std::istreambuf_iterator<char>(in), {}};
  for (char& c : text)
    if (c == '\0') c = ' ';
  return text;
}

// Every thread's stack of this process (when gdb is there to read them) and
// the programs it has started, on standard error.
void tell_where_it_stands() {
  const std::string self = std::to_string(::getpid());
  ::prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY);
  std::fflush(stderr);
  if (const pid_t gdb = ::fork(); gdb == 0) {
    ::dup2(2, 1);
    ::execlp("gdb", "gdb", "-p", self.c_str(), "-batch", "-nx", "-ex", "thread apply all bt",
             static_cast<char*>(nullptr));
    ::_exit(127);
  } else if (gdb > 0) {
    ::waitpid(gdb, nullptr, 0);
  }
  std::error_code error;
  for (const auto& task : fs::directory_iterator("/proc/" + self + "/task", error)) {
    std::ifstream children(task.path() / "children");
    for (std::string child; children >> child;)
      std::fprintf(stderr, "still running: %s %s\n", child.c_str(), command_line(child).c_str());
  }
}

}  // namespace

// GTK connects to one display for the life of the process, so every suite
// of a test program shares the first one; it goes when the program ends.
void GtkOnX::SetUpTestSuite() {
  static XDisplay display;
  static const bool ready = [] {
    if (!display.ok()) return false;
    setenv("DISPLAY", display.name().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    // The private server has no accessibility bus, and the accessibility
    // bridge that fails to find one leaves what it had set up allocated.
    setenv("NO_AT_BRIDGE", "1", 1);
    return bool(gtk_init_check(nullptr, nullptr));
  }();
  display_ = &display;
  gtk_ready_ = ready;
}

void GtkOnX::SetUp() {
  lock_fd_ = ::open("/tmp/wrenquill-gtk-on-x-tests.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  ASSERT_GE(lock_fd_, 0);
  const auto give_up = std::chrono::steady_clock::now() + most_waiting_for_the_lock;
  while (::flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
    ASSERT_LT(std::chrono::steady_clock::now(), give_up)
        << "another test on a private X server has held /tmp/wrenquill-gtk-on-x-tests.lock for minutes";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  watchdog_ = std::thread(
      [this, name = std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())] {
        std::unique_lock lock(watch_mutex_);
        if (watch_wake_.wait_for(lock, most_with_the_lock, [this] { return ended_; })) return;
        std::fprintf(stderr,
                     "%s has held the private X server for three minutes and is ended; where it stands:\n",
                     name.c_str());
        tell_where_it_stands();
        std::_Exit(1);
      });
  ASSERT_TRUE(display_ && display_->ok() && gtk_ready_);
}

void GtkOnX::TearDown() {
  if (watchdog_.joinable()) {
    {
      std::lock_guard lock(watch_mutex_);
      ended_ = true;
    }
    watch_wake_.notify_all();
    watchdog_.join();
  }
  if (lock_fd_ >= 0) ::close(lock_fd_);
  lock_fd_ = -1;
}

}  // namespace wq::testing
