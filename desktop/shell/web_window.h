#pragma once
// A top-level GTK window holding one WebKit web view: the shell's window. Built
// from a window configuration plus the options the program decides at run
// time. Every method runs on the main thread (the GTK main loop).

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "desktop/config/app_config.h"
#include "desktop/config/window_icon.h"
#include "desktop/shell/window_theme.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace wq {

// What the program changes of a configured window when it creates it.
struct WindowOptions {
  std::string url;              // loaded over HTTP in place of the configured page
  Rgba background{0, 0, 0, 0};  // window and web view
  bool transparent = false;
  bool drag_drop_enabled = true;  // the web view's own handling of dropped files
  // Scripts run at document start in the top frame of pages whose address
  // matches one of `script_origins` (WebKit URL patterns, "http://host:port/*").
  std::vector<std::string> start_scripts;
  std::vector<std::string> script_origins;
  // When set ("http://host:port"), the main frame stays on this origin: a
  // load of another address is stopped, and handed to the link opener when
  // it is one the system opens.
  std::string home_origin;
  // Whether WebKit composites the page with OpenGL; off, it draws the page
  // on the processor.
  bool gpu_compositing = true;
  // The window's icon, also made the default of the windows and dialogs
  // opened after it; none keeps the system's.
  const WindowIcon* icon = nullptr;
};

enum class WindowEvent { close_requested, destroyed };

class WebWindow {
 public:
  // Opens links the page hands to the system (target "_blank", or a click with
  // Ctrl or Shift) for the schemes http, https, mailto and tel.
  using LinkOpener = std::function<void(const std::string& uri)>;

  static Result<std::unique_ptr<WebWindow>> create(const WindowConfig& config, const WindowOptions& options,
                                                   LinkOpener open_link);
  ~WebWindow();
  WebWindow(const WebWindow&) = delete;
  WebWindow& operator=(const WebWindow&) = delete;

  const std::string& label() const { return label_; }

  void show();
  void hide();
  void unminimize();
  void set_focus();
  bool is_visible() const;
  bool is_minimized() const;
  std::optional<Theme> theme() const;
  // Asks GTK for the dark or light variant; nothing: follow the system again.
  void set_theme(std::optional<Theme> theme);
  void set_fullscreen(bool fullscreen);
  void set_background(Rgba colour);
  // Asks the window to close, as the title bar's close button does.
  void close();

  // Every listener is called for each event, in the order they were added;
  // none can stop a close.
  void add_event_listener(std::function<void(WindowEvent)> listener);

  // The X11 window id of the top-level window (0 without X11).
  unsigned long native_handle();

  GtkWindow* gtk_window() const;
  WebKitWebView* web_view() const { return view_; }

 private:
  WebWindow() = default;
  void emit(WindowEvent event);

  std::string label_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  void* css_provider_ = nullptr;
  bool minimized_ = false;
  std::string home_origin_;
  std::optional<bool> system_prefers_dark_;
  LinkOpener open_link_;
  std::vector<std::function<void(WindowEvent)>> listeners_;
};

}  // namespace wq
