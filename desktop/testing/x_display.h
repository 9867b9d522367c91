#pragma once
// A private X server (Xvfb) for tests that open real windows, with helpers to
// find a window by its title and to take a screenshot of the screen.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace wq::testing {

class XDisplay {
 public:
  // Starts Xvfb on a free display number (it picks one and tells us).
  XDisplay();
  ~XDisplay();
  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;

  bool ok() const { return !name_.empty(); }
  // ":N", for DISPLAY.
  const std::string& name() const { return name_; }

  struct WindowInfo {
    std::string id;
    bool viewable = false;
    int width = 0, height = 0;
  };
  // The top-level window with that exact title, if one exists.
  std::optional<WindowInfo> find_window(const std::string& title) const;

  // The root window's id, for a window of a test's own.
  unsigned long root_window() const;

  // Asks a window to close as a window manager's close button does
  // (WM_DELETE_WINDOW); whether the request was sent.
  bool close_window(const std::string& id) const;
  // The width and height of the first picture in a window's _NET_WM_ICON.
  std::optional<std::pair<int, int>> icon_size(const std::string& id) const;
  // The window that has the keyboard focus, or the top-level window holding
  // it, as "0x..." (empty when none).
  std::string focused_toplevel() const;

  // Saves a PNG of the whole screen; whether it worked.
  bool screenshot(const std::filesystem::path& png) const;
  // The colour of one pixel of a saved screenshot, as "#RRGGBB".
  static std::string pixel(const std::filesystem::path& png, int x, int y);
  // A saved screenshot's pixels, read once, for tests that look over many of
  // them (a row of a bar); nothing when the file can't be read.
  struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;  // three bytes a pixel, row by row
    struct Colour {
      int r = 0, g = 0, b = 0;
      bool operator==(const Colour&) const = default;
    };
    Colour at(int x, int y) const;
  };
  static std::optional<Picture> picture(const std::filesystem::path& png);
  // How much two screenshots differ inside a rectangle: the mean of the
  // channels' differences, from 0 (the same) to 1; nothing when they can't be read.
  static std::optional<double> difference(const std::filesystem::path& a, const std::filesystem::path& b,
                                          int x, int y, int width, int height);

 private:
  pid_t pid_ = -1;
  std::string name_;
};

}  // namespace wq::testing
