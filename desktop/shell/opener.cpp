#include "desktop/shell/opener.h"

#include <gio/gio.h>

#include <filesystem>
#include <memory>

namespace wq {
namespace {

struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

std::string file_uri(const std::string& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  std::string out = uri ? uri : "";
  g_free(uri);
  return out;
}

Result<void> show_items(const std::string& uri) {
  GError* raw = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw);
  ErrorPtr error(raw);
  if (!bus) return fail(error ? error->message : "no session bus");
  const gchar* uris[] = {uri.c_str(), nullptr};
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
      "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &raw);
  error.reset(raw);
  g_object_unref(bus);
  if (!reply) return fail(error ? error->message : "the file manager did not answer");
  g_variant_unref(reply);
  return {};
}

}  // namespace

Result<void> open_url(const std::string& uri) {
  GError* raw = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &raw)) return {};
  ErrorPtr error(raw);
  // GLib's words ("Operation not supported") would leave the user nowhere:
  // the sentence names what to open instead.
  const bool web = uri.starts_with("https://") || uri.starts_with("http://");
  if (!error || g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED) ||
      g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_NOT_FOUND)) {
    if (web) return fail("No program here opens web links, so open " + uri + " in a browser.");
    gchar* path = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
    const std::string shown = path ? home_relative(path) : uri;
    g_free(path);
    return fail("No program here opens " + shown + ".");
  }
  return fail("Couldn't open " + uri + ": " + error->message);
}

Result<void> open_folder(const std::string& path) {
  std::string uri = file_uri(path);
  if (uri.empty()) return fail("not a file path: " + path);
  return open_url(uri);
}

Result<void> reveal_item(const std::string& path) {
  std::string uri = file_uri(path);
  if (uri.empty()) return fail("not a file path: " + path);
  if (show_items(uri)) return {};
  std::filesystem::path folder = std::filesystem::path(path).parent_path();
  if (folder.empty()) folder = std::filesystem::current_path();
  if (open_url(file_uri(folder.string()))) return {};
  // Neither a file manager nor a handler of folders: GLib's own words
  // ("No application is registered…") would leave the user nowhere, so the
  // sentence names the folder to go to, first: a line cut short for want of
  // room then loses the reason, not the path.
  return fail("The file is in " + home_relative(folder.string()) + ": no file manager is set up here to show it.");
}

}  // namespace wq
