/*
 * Builds a GTK window around a WebKit view and turns GTK and WebKit signals into calls on the
 * owning object. create() sets up the window, the scripts, the view and its settings, then
 * connects the handlers and starts the load last. The handlers receive the object as a raw
 * pointer, so it lives on the heap and the destructor disconnects them. Navigation passes two
 * checks: one on clicks and new-window requests, one on main-frame loads that leave the home
 * origin. Window signals reach the listeners through emit().
 */
#include "desktop/shell/web_window.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <memory>
#include <string>

#include "core/base/number_text.h"

namespace wq {
namespace {

// Channels run from 0 to 255 and GDK wants 0 to 1, so 51 becomes 0.2 and 255 becomes 1.0.
GdkRGBA to_gdk(Rgba colour) {
  return GdkRGBA{colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0, colour.alpha / 255.0};
}

bool scheme_opens_outside(const std::string& uri) {
  for (const char* scheme : {"http:", "https:", "mailto:", "tel:"}) {
    if (g_ascii_strncasecmp(uri.c_str(), scheme, std::strlen(scheme)) == 0) return true;
  }
  return false;
}

// Whether `uri` is a page of `origin` ("http://host:port"): the origin
// itself or followed by a path, query or fragment.
bool on_origin(const std::string& uri, const std::string& origin) {
  if (!uri.starts_with(origin)) return false;
  return uri.size() == origin.size() ||
         std::string_view("/?#").find(uri[origin.size()]) != std::string_view::npos;
}

// A missing request or address comes back as an empty string, which matches no scheme in
// scheme_opens_outside().
std::string uri_of(WebKitNavigationAction* action) {
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  return uri ? uri : "";
}

}  // namespace

Result<std::unique_ptr<WebWindow>> WebWindow::create(const WindowConfig& config, const WindowOptions& options,
                                                     LinkOpener open_link) {
  std::unique_ptr<WebWindow> self(new WebWindow());
  self->label_ = config.label;
  self->open_link_ = std::move(open_link);
  self->home_origin_ = options.home_origin;

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!window) return fail("the window could not be created");
  self->window_ = window;
  // Takes a reference of the object's own, so `window_` still points at a live GObject after GTK
  // destroys the window on a close. The destructor gives it back.
  g_object_ref_sink(window);
  GtkWindow* gtk = GTK_WINDOW(window);
  gtk_window_set_title(gtk, config.title.c_str());
  gtk_window_set_role(gtk, config.label.c_str());
  if (options.icon) {
    // g_bytes_new copies the pixels, so the icon need not outlive this call. The data is 8 bits
    // per channel RGBA with no row padding, hence a row length of width times 4.
    GBytes* pixels = g_bytes_new(options.icon->rgba.data(), options.icon->rgba.size());
    GdkPixbuf* icon = gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, true, 8, options.icon->width,
                                                options.icon->height, options.icon->width * 4);
    g_bytes_unref(pixels);
    gtk_window_set_icon(gtk, icon);
    gtk_window_set_default_icon(icon);
    g_object_unref(icon);
  }
  if (config.size.width > 0 && config.size.height > 0)
    gtk_window_set_default_size(gtk, config.size.width, config.size.height);
  // Both sides must be positive for the hint to apply: a minimum of 400 by 0 sets no limit at all.
  if (config.min_size.width > 0 && config.min_size.height > 0) {
    GdkGeometry geometry{};
    geometry.min_width = config.min_size.width;
    geometry.min_height = config.min_size.height;
    gtk_window_set_geometry_hints(gtk, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_position(gtk, config.centered ? GTK_WIN_POS_CENTER : GTK_WIN_POS_NONE);
  gtk_window_set_resizable(gtk, config.resizable);
  gtk_window_set_deletable(gtk, config.closable);
  gtk_window_set_decorated(gtk, config.decorations);
  gtk_window_set_keep_above(gtk, config.always_on_top);
  gtk_window_set_keep_below(gtk, config.always_on_bottom);
  gtk_window_set_skip_taskbar_hint(gtk, config.skip_taskbar);
  gtk_window_set_accept_focus(gtk, true);
  gtk_window_set_focus_on_map(gtk, config.focus);
  if (config.visible_on_all_workspaces) gtk_window_stick(gtk);
  if (config.maximized) gtk_window_maximize(gtk);
  if (config.fullscreen) gtk_window_fullscreen(gtk);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  std::vector<const char*> origins;
  for (const auto& origin : options.script_origins) origins.push_back(origin.c_str());
  // WebKit reads the list up to a null pointer, so this entry has to stay last.
  origins.push_back(nullptr);
  // With no origins the allow list is passed as null, which WebKit takes as no restriction by
  // address; an array holding just the terminator is not passed.
  for (const auto& source : options.start_scripts) {
    WebKitUserScript* script = webkit_user_script_new(
        source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
        options.script_origins.empty() ? nullptr : origins.data(), nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
  // Both properties can be set only while the view is constructed, so the content manager and the
  // scripts in it have to be ready before this point.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content,
                                            "is-ephemeral", config.incognito ? TRUE : FALSE, nullptr));
  g_object_unref(content);
  self->view_ = view;

  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_javascript(settings, TRUE);
  // The variable's presence counts, not its value: set to an empty string it still turns the tools
  // on.
  webkit_settings_set_enable_developer_extras(settings, g_getenv("WRENQUILL_DEVTOOLS") != nullptr);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
  webkit_settings_set_enable_media_stream(settings, FALSE);
  if (!options.gpu_compositing)
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  // Either side can switch dropping off; it stays on only when the options and the configuration
  // both allow it.
  if (!options.drag_drop_enabled || !config.drag_drop_enabled) gtk_drag_dest_unset(GTK_WIDGET(view));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show(GTK_WIDGET(view));
  (void)options.transparent;  // the window is always opaque here
  // Has to come after `window_` and `view_` are set, since set_background() uses both.
  self->set_background(options.background);

  g_signal_connect(view, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer data) -> gboolean {
                     auto* self = static_cast<WebWindow*>(data);
                     // Returning FALSE leaves the decision to WebKit's default; response decisions
                     // take this way out, and the cast below is valid only for the two navigation
                     // types.
                     if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
                         type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
                       return FALSE;
                     auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
                     WebKitNavigationAction* action =
                         webkit_navigation_policy_decision_get_navigation_action(navigation);
                     bool link_click = webkit_navigation_action_get_navigation_type(action) ==
                                       WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
                     guint modifiers = webkit_navigation_action_get_modifiers(action);
                     guint button = webkit_navigation_action_get_mouse_button(action);
                     // A new-window request is handed out whatever the button. A plain link click
                     // needs Ctrl or Shift, no Alt, Meta or Super, and button 0 (no mouse button)
                     // or 1. So Ctrl with the left button goes out, while Ctrl with Alt navigates
                     // as usual.
                     bool hands_out = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
                                      (link_click && button <= 1 &&
                                       (modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0 &&
                                       (modifiers & (GDK_MOD1_MASK | GDK_META_MASK | GDK_SUPER_MASK)) == 0);
                     if (!hands_out) return FALSE;
                     std::string uri = uri_of(action);
                     // An address of another scheme, such as "file:", is still ignored below, but
                     // nothing is opened for it.
                     if (scheme_opens_outside(uri) && self->open_link_) self->open_link_(uri);
                     webkit_policy_decision_ignore(decision);
                     return TRUE;
                   }),
                   self.get());
  // Only main-frame loads are reported here (frames of embedded players
  // navigate freely within the policy's frame sources).
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
                     auto* self = static_cast<WebWindow*>(data);
                     if (self->home_origin_.empty()) return;
                     // These two events come before the new page is committed, so a load stopped
                     // here leaves the current page in place. Redirects are checked too, because a
                     // load that starts on the home origin can be sent elsewhere.
                     if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_REDIRECTED) return;
                     const char* raw = webkit_web_view_get_uri(view);
                     std::string uri = raw ? raw : "";
                     if (on_origin(uri, self->home_origin_)) return;
                     webkit_web_view_stop_loading(view);
                     if (scheme_opens_outside(uri) && self->open_link_) self->open_link_(uri);
                   }),
                   self.get());
  // The web view's own menu (Back, Forward, Stop, Reload) is not the
  // application's, and its Reload would start the whole page again: it is
  // off. The page's own menus open from its contextmenu events, which come
  // first; a text field keeps its Cut, Copy and Paste, and with the
  // developer tools on the menu stays for Inspect Element.
  g_signal_connect(view, "context-menu",
                   G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult* hit,
                                  gpointer) -> gboolean {
                     if (g_getenv("WRENQUILL_DEVTOOLS") != nullptr) return FALSE;
                     return webkit_hit_test_result_context_is_editable(hit) ? FALSE : TRUE;
                   }),
                   nullptr);
  // The page draws its own tooltips from its elements' titles. The web
  // view's would be windows of their own over everything under the
  // pointer: over the page's toast and over a message box a click opened.
  // The class handler that shows them runs last; stopping the query here
  // shows none.
  g_signal_connect(view, "query-tooltip",
                   G_CALLBACK(+[](GtkWidget* widget, gint, gint, gboolean, GtkTooltip*, gpointer) -> gboolean {
                     // Returning TRUE instead would tell GTK to show a tooltip, so the emission is
                     // stopped and FALSE returned.
                     g_signal_stop_emission_by_name(widget, "query-tooltip");
                     return FALSE;
                   }),
                   nullptr);
  // A page never opens a second web view of its own.
  g_signal_connect(
      view, "create",
      G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* { return nullptr; }),
      nullptr);
  // GTK destroys the window when this returns FALSE, so on a close listeners hear
  // `close_requested` first and `destroyed` after it.
  g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     static_cast<WebWindow*>(data)->emit(WindowEvent::close_requested);
                     return FALSE;  // the close goes on
                   }),
                   self.get());
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     static_cast<WebWindow*>(data)->emit(WindowEvent::destroyed);
                   }),
                   self.get());
  // Keeps `minimized_` in step with what the window system reports, including changes the user
  // makes outside the program.
  g_signal_connect(window, "window-state-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* event, gpointer data) -> gboolean {
                     static_cast<WebWindow*>(data)->minimized_ =
                         (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
                     return FALSE;
                   }),
                   self.get());

  // Loading starts after the handlers are connected, so the first load is checked as well: with a
  // home origin set, `options.url` must lie on it or the load is stopped.
  webkit_web_view_load_uri(view, options.url.c_str());
  if (config.visible) self->show();
  return self;
}

WebWindow::~WebWindow() {
  if (window_) {
    // Disconnecting first keeps the destroy below from calling emit() on an object that is going
    // away; listeners therefore get no `destroyed` event from this path.
    g_signal_handlers_disconnect_by_data(window_, this);
    if (view_) g_signal_handlers_disconnect_by_data(view_, this);
    gtk_widget_destroy(window_);
    g_object_unref(window_);
  }
  if (css_provider_) g_object_unref(css_provider_);
}

GtkWindow* WebWindow::gtk_window() const {
  return GTK_WINDOW(window_);
}

// A listener added during an event is left out of the copy and is first called for the next event.
void WebWindow::emit(WindowEvent event) {
  // A listener may add listeners; iterate over a copy.
  auto listeners = listeners_;
  for (auto& listener : listeners) listener(event);
}

// Listeners cannot be removed, so what one captures must stay valid for as long as the window can
// emit.
void WebWindow::add_event_listener(std::function<void(WindowEvent)> listener) {
  listeners_.push_back(std::move(listener));
}

void WebWindow::show() {
  gtk_widget_show(window_);
  gtk_window_present(GTK_WINDOW(window_));
}

// The widgets stay alive while hidden, so show() brings back the same page without a new load.
void WebWindow::hide() {
  gtk_widget_hide(window_);
}

// Only asks the window manager; is_minimized() changes once the state event arrives.
void WebWindow::unminimize() {
  gtk_window_deiconify(GTK_WINDOW(window_));
}

// Presenting activates the window, and the grab then puts the keyboard focus on the web view
// inside it, so keys reach the page.
void WebWindow::set_focus() {
  gtk_window_present_with_time(GTK_WINDOW(window_), GDK_CURRENT_TIME);
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

// Reads GTK's own visible flag, which stays true while the window is minimized or covered by
// others.
bool WebWindow::is_visible() const {
  return gtk_widget_get_visible(window_);
}

bool WebWindow::is_minimized() const {
  return minimized_;
}

std::optional<Theme> WebWindow::theme() const {
  GtkSettings* settings = gtk_widget_get_settings(window_);
  if (!settings) return std::nullopt;
  gboolean prefer_dark = FALSE;
  gchar* name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name, nullptr);
  std::string theme_name = name ? name : "";
  g_free(name);
  // GTK itself puts GTK_THEME above the configured theme, so the answer has to follow it too.
  if (const char* forced = g_getenv("GTK_THEME")) theme_name = forced;
  return theme_from_gtk(theme_name, prefer_dark);
}

void WebWindow::set_theme(std::optional<Theme> theme) {
  GtkSettings* settings = gtk_widget_get_settings(window_);
  if (!settings) return;
  // The system's preference is read once, before the first write below replaces it. If it was
  // dark, asking for light writes FALSE, and a later call with no theme writes TRUE again.
  if (!system_prefers_dark_) {
    gboolean prefer_dark = FALSE;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, nullptr);
    system_prefers_dark_ = prefer_dark != FALSE;
  }
  bool dark = theme ? *theme == Theme::dark : *system_prefers_dark_;
  // GTK keeps these settings per screen, not per window, so the program's other windows change
  // with this one.
  g_object_set(settings, "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);
}

void WebWindow::set_fullscreen(bool fullscreen) {
  if (fullscreen) {
    gtk_window_fullscreen(GTK_WINDOW(window_));
  } else {
    gtk_window_unfullscreen(GTK_WINDOW(window_));
  }
}

void WebWindow::set_background(Rgba colour) {
  GdkRGBA rgba = to_gdk(colour);
  webkit_web_view_set_background_color(view_, &rgba);
  // The provider is created once and reloaded on later calls, so a new colour replaces the old
  // rule instead of adding another.
  if (!css_provider_) {
    css_provider_ = gtk_css_provider_new();
    gtk_style_context_add_provider(gtk_widget_get_style_context(window_), GTK_STYLE_PROVIDER(css_provider_),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  // CSS takes the colour channels as 0 to 255 but alpha as 0 to 1, so an alpha of 51 is written as
  // 0.200.
  const std::string css = "window { background-color: rgba(" + std::to_string(colour.red) + ", " +
                          std::to_string(colour.green) + ", " + std::to_string(colour.blue) + ", " +
                          fixed_decimal(colour.alpha / 255.0, 3) + "); }";
  gtk_css_provider_load_from_data(GTK_CSS_PROVIDER(css_provider_), css.c_str(), -1, nullptr);
}

// GTK delivers the delete event from the main loop, so the window still exists when this returns
// and the listeners are called later.
void WebWindow::close() {
  gtk_window_close(GTK_WINDOW(window_));
}

unsigned long WebWindow::native_handle() {
  // A window that was never shown has no GdkWindow yet; realizing it creates one without putting
  // it on screen.
  gtk_widget_realize(window_);
  GdkWindow* gdk = gtk_widget_get_window(window_);
  if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return 0;
  return gdk_x11_window_get_xid(gdk);
}

}  // namespace wq
