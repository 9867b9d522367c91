#pragma once
// The application's configuration: its identity, its one window, where the
// page comes from, the bundle and the updater's settings. Constant data, fixed
// when the program is built; the content security policy and the command
// permissions live in files of their own beside this one.

#include <optional>
#include <string>
#include <vector>

namespace wq {

struct WindowSize {
  int width = 0;
  int height = 0;
};

// One window as the configuration gives it. Options this system leaves to the
// shell's defaults are not listed.
struct WindowConfig {
  std::string label;
  std::string url;  // the page; the program replaces it with the app server's address
  std::string title;
  WindowSize size;
  WindowSize min_size;
  bool create_at_start = true;
  bool visible = true;
  bool centered = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool fullscreen = false;
  bool maximized = false;
  bool focus = true;
  bool decorations = true;
  bool shadow = true;
  bool transparent = false;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  bool drag_drop_enabled = true;  // the shell's own handling of dropped files
  bool zoom_hotkeys = false;
  bool incognito = false;
};

struct UpdaterConfig {
  std::vector<std::string> endpoints;
  // The minisign public key (Base64 of the key file) that verifies updates;
  // empty when the build was given none, and then no update is trusted.
  std::string pubkey;
  std::string windows_install_mode;
};

struct AppConfig {
  std::string product_name;
  std::string identifier;
  std::string version;
  std::string package_name;
  std::string short_name;
  std::string authors;
  std::string description;
  std::vector<WindowConfig> windows;
  std::string frontend_dist;  // relative to the configuration's folder at build time
  std::string dev_url;
  std::vector<std::string> bundle_icons;
  std::vector<std::string> external_bins;
  UpdaterConfig updater;
};

// The configuration of this program.
const AppConfig& app_config();

}  // namespace wq
