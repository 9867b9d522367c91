#pragma once
// The permission manifests of the shell's own functions (its plugins): the
// window, events, the opener, the clipboard, dialogs, the updater and the
// process. Each names its functions by a command key, "plugin:<name>|<fn>",
// which is also the name the page calls them by; each function has an allow-
// and a deny-permission ("allow-set-theme"), and each plugin a default set.
//
// A capability refers to them as "<plugin>:<permission or set>"
// ("core:window:allow-show", "updater:default"); "core:default" is the
// default sets of every "core:" plugin.

#include <span>
#include <string>
#include <string_view>

#include "desktop/config/app_permissions.h"

namespace wq {

struct PluginManifest {
  std::string name;  // as capabilities name it: "core:window", "opener"
  AppManifest manifest;
};

std::span<const PluginManifest> plugin_manifests();
const PluginManifest* find_plugin_manifest(std::string_view name);

// "plugin:window|show" for the function "show" of "core:window".
std::string plugin_command_key(std::string_view plugin, std::string_view function);

}  // namespace wq
