#include "desktop/config/plugin_manifests.h"

#include <vector>

namespace wq {

namespace {

struct PluginSource {
  std::string_view name;
  std::vector<std::string_view> functions;
  std::vector<std::string_view> default_set;  // functions allowed by "<plugin>:default"
};

// The functions the shell knows. Some are listed only so that a capability
// can deny them by name or a call of them is refused as not allowed rather
// than unknown (closing or resizing the window, a second web view).
const std::vector<PluginSource>& plugin_sources() {
  static const std::vector<PluginSource> sources = {
      {"core:app", {"version", "name"}, {"version", "name"}},
      {"core:event", {"listen", "unlisten", "emit", "emit_to"}, {"listen", "unlisten", "emit", "emit_to"}},
      {"core:window",
       {"show", "hide", "close", "destroy", "set_size", "set_theme", "set_fullscreen", "is_visible",
        "is_fullscreen", "theme"},
       {"is_visible", "is_fullscreen", "theme"}},
      {"core:webview", {"create_webview_window", "webview_close"}, {}},
      {"opener", {"open_url", "open_path", "reveal_item_in_dir"}, {}},
      {"clipboard-manager", {"write_text", "read_text"}, {}},
      {"dialog", {"open", "save", "message"}, {}},
      {"updater",
       {"check", "download", "install", "download_and_install"},
       {"check", "download", "install", "download_and_install"}},
      {"process", {"restart", "exit"}, {}},
  };
  return sources;
}

std::string short_name(std::string_view plugin) {
  if (plugin.starts_with("core:")) plugin.remove_prefix(5);
  return std::string(plugin);
}

PluginManifest build(const PluginSource& source) {
  PluginManifest plugin{std::string(source.name), {}};
  AppManifest& manifest = plugin.manifest;
  for (std::string_view function : source.functions) {
    std::string key = plugin_command_key(source.name, function);
    auto allow = permission_identifier("allow", function);
    auto deny = permission_identifier("deny", function);
    manifest.permissions[allow] = Permission{allow, {key}, {}};
    manifest.permissions[deny] = Permission{deny, {}, {key}};
  }
  if (source.name == "dialog") {
    // Asking and confirming are message boxes with two buttons.
    std::string message = plugin_command_key("dialog", "message");
    manifest.permissions["allow-ask"] = Permission{"allow-ask", {message}, {}};
    manifest.permissions["allow-confirm"] = Permission{"allow-confirm", {message}, {}};
  }
  PermissionSet defaults{"default", "", {}};
  for (std::string_view function : source.default_set)
    defaults.permissions.push_back(permission_identifier("allow", function));
  manifest.permission_sets["default"] = std::move(defaults);
  manifest.default_set = "default";
  return plugin;
}

}  // namespace

std::string plugin_command_key(std::string_view plugin, std::string_view function) {
  return "plugin:" + short_name(plugin) + "|" + std::string(function);
}

std::span<const PluginManifest> plugin_manifests() {
  static const std::vector<PluginManifest> manifests = [] {
    std::vector<PluginManifest> list;
    for (const auto& source : plugin_sources()) list.push_back(build(source));
    // "core:default": the default sets of the core plugins.
    PluginManifest core{"core", {}};
    PermissionSet defaults{"default", "", {}};
    for (const auto& source : plugin_sources())
      if (source.name.starts_with("core:"))
        defaults.permissions.push_back(std::string(source.name) + ":default");
    core.manifest.permission_sets["default"] = std::move(defaults);
    core.manifest.default_set = "default";
    list.push_back(std::move(core));
    return list;
  }();
  return manifests;
}

const PluginManifest* find_plugin_manifest(std::string_view name) {
  for (const auto& plugin : plugin_manifests())
    if (plugin.name == name) return &plugin;
  return nullptr;
}

}  // namespace wq
