#include "desktop/shell/settings_store.h"

#include <glib.h>

#include <cstdlib>
#include <filesystem>

namespace wq {

namespace {

bool set(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

// GLib finds the session bus through DBUS_SESSION_BUS_ADDRESS, else the
// socket "bus" in the user's runtime folder, else by starting one with
// dbus-launch on the X display.
bool session_bus_reachable() {
  if (set("DBUS_SESSION_BUS_ADDRESS")) return true;
  if (set("XDG_RUNTIME_DIR")) {
    std::error_code error;
    if (std::filesystem::is_socket(std::filesystem::path(std::getenv("XDG_RUNTIME_DIR")) / "bus", error))
      return true;
  }
  gchar* launcher = g_find_program_in_path("dbus-launch");
  const bool can_start = launcher && set("DISPLAY");
  g_free(launcher);
  return can_start;
}

}  // namespace

void keep_gtk_choices_in_memory_without_session_bus() {
  if (set("GSETTINGS_BACKEND") || session_bus_reachable()) return;
  setenv("GSETTINGS_BACKEND", "memory", 0);
}

}  // namespace wq
