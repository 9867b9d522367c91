#include "desktop/testing/gtk_on_x.h"

#include <gtk/gtk.h>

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
    return bool(gtk_init_check(nullptr, nullptr));
  }();
  display_ = &display;
  gtk_ready_ = ready;
}

}  // namespace wq::testing
