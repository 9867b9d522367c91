#include "desktop/testing/gtk_on_x.h"

#include <fcntl.h>
#include <gtk/gtk.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>

namespace wq::testing {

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
  ASSERT_EQ(::flock(lock_fd_, LOCK_EX), 0);
  ASSERT_TRUE(display_ && display_->ok() && gtk_ready_);
}

void GtkOnX::TearDown() {
  if (lock_fd_ >= 0) ::close(lock_fd_);
  lock_fd_ = -1;
}

}  // namespace wq::testing
