/*
 * Runs a private X server and inspects what is on it, partly through Xlib and partly by running
 * command-line tools and parsing their output. The constructor must have obtained a display name
 * before the window helpers are of use. Each of them makes its own short connection, so no Xlib
 * state is shared between calls. Window ids travel between the helpers as hexadecimal text, and
 * the picture helpers work on saved files without needing the server.
 */
#include "desktop/testing/x_display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <regex>
#include <sstream>

#include "desktop/testing/program_run.h"

namespace wq::testing {

XDisplay::XDisplay() {
  int pipe_fds[2];
  // Made without O_CLOEXEC because the write end has to stay open in Xvfb, which reports its
  // display number there.
  if (::pipe(pipe_fds) != 0) return;
  pid_ = ::fork();
  if (pid_ == 0) {
    ::close(pipe_fds[0]);
    int null_fd = ::open("/dev/null", O_RDWR);
    ::dup2(null_fd, 0);
    ::dup2(null_fd, 1);
    ::dup2(null_fd, 2);
    // Xvfb gets the descriptor as a number in its arguments. With -noreset it doesn't reset when
    // its last client leaves, which the short connections made here would otherwise cause.
    std::string fd = std::to_string(pipe_fds[1]);
    ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x1000x24", "-nolisten", "tcp",
             "-noreset", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  // Reading blocks until Xvfb writes its number and a newline, so the server is there once this is
  // done. "99" gives the name ":99". If Xvfb can't be run, the pipe closes, the number stays empty
  // and ok() is false.
  std::string number;
  char c;
  while (::read(pipe_fds[0], &c, 1) == 1 && c != '\n') number += c;
  ::close(pipe_fds[0]);
  if (!number.empty()) name_ = ":" + number;
}

XDisplay::~XDisplay() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

std::optional<XDisplay::WindowInfo> XDisplay::find_window(const std::string& title) const {
  std::string tree = run_and_read({"/usr/bin/xwininfo", "-root", "-tree"}, {{"DISPLAY", name_}});
  // Lines look like:   0x1400007 "Wrenquill": ("wrenquill" "Wrenquill")  1200x800+0+0  +0+0
  std::istringstream lines(tree);
  std::string line;
  std::optional<WindowInfo> found;
  while (std::getline(lines, line)) {
    // The quotes and the colon make the match exact: a longer title doesn't fit, and neither does
    // the class name in the brackets, which no colon follows.
    if (line.find(" \"" + title + "\":") == std::string::npos) continue;
    std::istringstream words(line);
    WindowInfo info;
    words >> info.id;
    std::string details = run_and_read({"/usr/bin/xwininfo", "-id", info.id}, {{"DISPLAY", name_}});
    info.viewable = details.find("Map State: IsViewable") != std::string::npos;
    std::smatch match;
    // The sizes stay 0 when the details lack them, as when the window went away between the two
    // commands.
    if (std::regex_search(details, match, std::regex(R"(Width: (\d+))"))) info.width = std::stoi(match[1]);
    if (std::regex_search(details, match, std::regex(R"(Height: (\d+))"))) info.height = std::stoi(match[1]);
    // GTK may make more than one window with the title; the mapped one counts.
    if (info.viewable) return info;
    // The first unmapped match is kept as a fallback, so a caller can tell a window that isn't
    // shown yet from none at all.
    if (!found) found = info;
  }
  return found;
}

unsigned long XDisplay::root_window() const {
  Display* display = XOpenDisplay(name_.c_str());
  if (!display) return 0;
  const Window root = DefaultRootWindow(display);
  XCloseDisplay(display);
  return root;
}

bool XDisplay::close_window(const std::string& id) const {
  Display* display = XOpenDisplay(name_.c_str());
  if (!display) return false;
  // Base 16 accepts the "0x" in front: "0x1400007" becomes 20971527. Text that doesn't start with
  // a hexadecimal number throws.
  Window window = std::stoul(id, nullptr, 16);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the event goes to the client that created the window. A nonzero
  // result doesn't mean the window has closed: the program still has to act on the message.
  Status sent = XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
  XCloseDisplay(display);
  return sent != 0;
}

std::optional<std::pair<int, int>> XDisplay::icon_size(const std::string& id) const {
  Display* display = XOpenDisplay(name_.c_str());
  if (!display) return std::nullopt;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, left = 0;
  unsigned char* data = nullptr;
  std::optional<std::pair<int, int>> size;
  // The property starts with the first picture's width and height.
  if (XGetWindowProperty(display, std::stoul(id, nullptr, 16), XInternAtom(display, "_NET_WM_ICON", False), 0,
                         2, False, XA_CARDINAL, &type, &format, &count, &left, &data) == Success &&
      type == XA_CARDINAL && format == 32 && count == 2) {
    // Xlib hands out format 32 items as C longs, which take 8 bytes each on 64-bit Linux, so
    // reading them as 32-bit integers would give a wrong height.
    const long* values = reinterpret_cast<const long*>(data);
    size = std::pair(static_cast<int>(values[0]), static_cast<int>(values[1]));
  }
  // Data can come back even when the type or count was wrong, so freeing depends on the pointer
  // and not on `size`.
  if (data) XFree(data);
  XCloseDisplay(display);
  return size;
}

std::string XDisplay::focused_toplevel() const {
  Display* display = XOpenDisplay(name_.c_str());
  if (!display) return {};
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  Window root = DefaultRootWindow(display);
  // Walk up to the child of the root: the top-level window.
  while (focus != 0 && focus != PointerRoot && focus != root) {
    Window parent = 0, root_return = 0, *children = nullptr;
    unsigned int count = 0;
    // The query allocates the list of children though only the parent is wanted, so it is freed on
    // each step up.
    if (!XQueryTree(display, focus, &root_return, &parent, &children, &count)) break;
    if (children) XFree(children);
    if (parent == root) break;
    focus = parent;
  }
  XCloseDisplay(display);
  if (focus == 0 || focus == PointerRoot || focus == root) return {};
  char text[32];
  // The same form as the ids xwininfo prints, so the result can be compared with WindowInfo::id.
  std::snprintf(text, sizeof text, "0x%lx", focus);
  return text;
}

bool XDisplay::screenshot(const std::filesystem::path& png) const {
  std::filesystem::create_directories(png.parent_path());
  run_and_read({"/usr/bin/import", "-window", "root", png.string()}, {{"DISPLAY", name_}});
  // run_and_read gives no exit status, so the file itself is the evidence.
  return std::filesystem::exists(png) && std::filesystem::file_size(png) > 0;
}

std::string XDisplay::pixel(const std::filesystem::path& png, int x, int y) {
  // For x 12 and y 40 this is "1x1+12+40": one pixel at that offset.
  std::string crop = std::to_string(1) + "x1+" + std::to_string(x) + "+" + std::to_string(y);
  std::string out = run_and_read({"/usr/bin/convert", png.string(), "-crop", crop, "-depth", "8", "txt:-"});
  std::smatch match;
  if (std::regex_search(out, match, std::regex(R"(#([0-9A-Fa-f]{6}))"))) return "#" + match[1].str();
  return "";
}

XDisplay::Picture::Colour XDisplay::Picture::at(int x, int y) const {
  // Outside the picture the answer is black, the same as for a real black pixel.
  if (x < 0 || y < 0 || x >= width || y >= height) return {};
  // In a picture 1600 wide, the pixel at x 2, y 1 starts at byte (1600 + 2) * 3 = 4806.
  const size_t at = (static_cast<size_t>(y) * width + x) * 3;
  return {rgb[at], rgb[at + 1], rgb[at + 2]};
}

std::optional<XDisplay::Picture> XDisplay::picture(const std::filesystem::path& png) {
  const std::string size = run_and_read({"/usr/bin/identify", "-format", "%w %h", png.string()});
  Picture picture;
  if (std::sscanf(size.c_str(), "%d %d", &picture.width, &picture.height) != 2) return std::nullopt;
  const std::string bytes = run_and_read({"/usr/bin/convert", png.string(), "-depth", "8", "rgb:-"});
  // Three bytes a pixel: 1600 by 1000 needs exactly 4,800,000. A failed or cut-off conversion is
  // refused here, which keeps the index in at() within the data.
  if (bytes.size() != static_cast<size_t>(picture.width) * picture.height * 3) return std::nullopt;
  picture.rgb.assign(bytes.begin(), bytes.end());
  return picture;
}

std::optional<double> XDisplay::difference(const std::filesystem::path& a, const std::filesystem::path& b,
                                           int x, int y, int width, int height) {
  const std::string crop = std::to_string(width) + "x" + std::to_string(height) + "+" + std::to_string(x) +
                           "+" + std::to_string(y);
  // The brackets group each crop and need no quoting, as no shell is involved. Without +repage the
  // crops would keep their offsets from the full screenshots.
  std::string out = run_and_read({"/usr/bin/convert", "(", a.string(), "-crop", crop, "+repage", ")", "(",
                                  b.string(), "-crop", crop, "+repage", ")", "-compose", "difference",
                                  "-composite", "-format", "%[fx:mean]", "info:"});
  double mean = 0;
  // Empty output fails to parse and gives nothing, so a failed tool isn't taken for a difference
  // of 0.
  auto [end, error] = std::from_chars(out.data(), out.data() + out.size(), mean);
  if (error != std::errc() || end == out.data()) return std::nullopt;
  return mean;
}

}  // namespace wq::testing
