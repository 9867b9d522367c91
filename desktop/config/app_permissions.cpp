/*
 * Turns the page contract's commands into allow- and deny-permissions, reads capabilities from
 * JSON, and resolves both, together with the plugin manifests, into a CommandAcl that answers
 * whether a window may call a command. Resolving follows a capability's references, through sets
 * where needed, down to single permissions, gathers the allowed commands with their windows and
 * URL scopes, and takes the denied ones out at the end. The queries then only read those tables,
 * and window labels and URLs go through the same glob matcher.
 */
#include "desktop/config/app_permissions.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "desktop/config/plugin_manifests.h"
#include "desktop/contract/page_contract.h"

namespace wq {

bool test_commands_built() {
#ifdef WRENQUILL_TEST_COMMANDS
  return true;
#else
  return false;
#endif
}

std::span<const AppCommandName> app_command_list() {
  // The static keeps the list alive, so the returned span stays valid after the call. The names
  // are views, so the text they point to has to outlive the list.
  static const std::vector<AppCommandName> names = [] {
    std::vector<AppCommandName> list;
    for (const auto& command : page_contract()) list.push_back({command.name, command.test_only});
    return list;
  }();
  return names;
}

// app_manifest builds on this filtered list, so a build without test commands has no permission at
// all for a test-only name.
std::vector<std::string> app_commands() {
  std::vector<std::string> names;
  for (const auto& entry : app_command_list())
    if (!entry.test_only || test_commands_built()) names.emplace_back(entry.name);
  return names;
}

std::string permission_identifier(std::string_view prefix, std::string_view command) {
  std::string identifier(prefix);
  identifier += '-';
  // "allow" and "add_edit_clip" give "allow-add-edit-clip". Two commands that differed only in "_"
  // against "-" would get the same identifier.
  for (char c : command) identifier += c == '_' ? '-' : c;
  return identifier;
}

AppManifest app_manifest() {
  AppManifest manifest;
  // Only the allow-permissions join this set, in command order, so a reference to "app" grants the
  // commands and a deny has to be named on its own.
  PermissionSet app{"app", "", {}};
  for (const auto& command : app_commands()) {
    auto allow = permission_identifier("allow", command);
    auto deny = permission_identifier("deny", command);
    manifest.permissions[allow] = Permission{allow, {command}, {}};
    manifest.permissions[deny] = Permission{deny, {}, {command}};
    app.permissions.push_back(allow);
  }
  manifest.permission_sets["app"] = std::move(app);
  return manifest;
}

// The "opener:allow-open-url" record carries a URL pattern, which parse_capability files under
// that identifier; the references written as plain strings bring no scope.
std::string_view default_capability_json() {
  return R"({
  "$schema": "../gen/schemas/desktop-schema.json",
  "identifier": "default",
  "description": "Capability for the main window",
  "windows": ["main"],
  "permissions": [
    "app",
    "core:default",
    "core:window:allow-show",
    "core:window:allow-set-theme",
    "core:window:allow-set-fullscreen",
    {"identifier": "opener:allow-open-url", "allow": [{"url": "https://*"}]},
    "clipboard-manager:allow-write-text",
    "dialog:allow-open",
    "dialog:allow-message",
    "updater:default",
    "process:allow-restart"
  ]
})";
}

Result<Capability> parse_capability(std::string_view json_text) {
  // The last argument turns parse exceptions off: malformed text yields a discarded value, which
  // the next line tests.
  auto parsed = nlohmann::json::parse(json_text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return fail("a capability must be a JSON object");
  Capability capability;
  capability.identifier = parsed.value("identifier", "");
  capability.description = parsed.value("description", "");
  if (capability.identifier.empty()) return fail("a capability needs an identifier");
  // A window entry that isn't a string is skipped, while a malformed permission reference further
  // down fails the whole capability.
  for (const auto& window : parsed.value("windows", nlohmann::json::array()))
    if (window.is_string()) capability.windows.push_back(window.get<std::string>());
  for (const auto& reference : parsed.value("permissions", nlohmann::json::array())) {
    if (reference.is_string())
      capability.permissions.push_back(reference.get<std::string>());
    else if (reference.is_object() && reference.contains("identifier") &&
             reference["identifier"].is_string()) {
      std::string identifier = reference["identifier"].get<std::string>();
      capability.permissions.push_back(identifier);
      // The entry is made even when "allow" is missing or empty, so the reference then counts as
      // scoped but reaches no URL. A repeated identifier adds to the same list.
      auto& urls = capability.allowed_urls[identifier];
      for (const auto& entry : reference.value("allow", nlohmann::json::array()))
        if (entry.is_object() && entry.contains("url") && entry["url"].is_string())
          urls.push_back(entry["url"].get<std::string>());
    } else
      return fail("a permission reference must be a name or a record with an identifier");
  }
  if (parsed.contains("remote") && parsed["remote"].is_object())
    for (const auto& url : parsed["remote"].value("urls", nlohmann::json::array()))
      if (url.is_string()) capability.remote_urls.push_back(url.get<std::string>());
  return capability;
}

// The origin replaces the base's remote addresses and doesn't join them; windows, permissions and
// URL scopes are copied unchanged.
Capability app_server_capability(const Capability& base, const std::string& origin) {
  Capability capability = base;
  capability.identifier = "app-server";
  capability.description = "The main window, served by the app server";
  capability.remote_urls = {origin};
  return capability;
}

bool window_pattern_matches(std::string_view pattern, std::string_view label) {
  // Iterative glob with backtracking to the last "*".
  std::size_t p = 0, l = 0, star = std::string_view::npos, mark = 0;
  // On a mismatch the last star takes in one more character and matching starts again just behind
  // it, with mark as the label position to retry from. For "*n" and "main" the star takes "m", "a"
  // and "i" in turn until "n" matches. Without an earlier star a mismatch is final.
  while (l < label.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == label[l])) {
      ++p;
      ++l;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = l;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      l = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Whatever is left of the pattern now would need characters that the label no longer has.
  return p == pattern.size();
}

namespace {

// Declared ahead because the two functions call each other.
void collect_references(const AppManifest& app, std::string_view reference,
                        std::vector<const Permission*>& granted, int depth);

// The permissions an identifier of one manifest grants: a set's members (which
// may name sets of other manifests) or the permission itself.
void collect_in(const AppManifest& app, const AppManifest& manifest, std::string_view identifier,
                std::vector<const Permission*>& granted, int depth) {
  // Sets are looked up first, so a set hides a permission of the same name in its manifest.
  auto set = manifest.permission_sets.find(std::string(identifier));
  if (set != manifest.permission_sets.end()) {
    for (const auto& member : set->second.permissions) {
      // A member with a colon goes back through collect_references, one level deeper. One without
      // is sought only among this manifest's permissions, so a set named without a prefix inside a
      // set grants nothing.
      if (member.find(':') != std::string::npos) {
        collect_references(app, member, granted, depth + 1);
        continue;
      }
      auto found = manifest.permissions.find(member);
      if (found != manifest.permissions.end()) granted.push_back(&found->second);
    }
    return;
  }
  auto found = manifest.permissions.find(std::string(identifier));
  if (found != manifest.permissions.end()) granted.push_back(&found->second);
}

// A reference: a bare name or "app:name" in the application's manifest, or
// "<plugin>:<name>" in a plugin's. Unknown references grant nothing.
void collect_references(const AppManifest& app, std::string_view reference,
                        std::vector<const Permission*>& granted, int depth) {
  // The limit also ends the recursion when sets name each other in a circle.
  if (depth > 4) return;  // sets name sets only a level or two deep
  if (reference.starts_with("app:")) reference.remove_prefix(4);
  // The last colon splits the reference, because the plugin's part may hold one itself:
  // "core:window:allow-show" gives "core:window" and "allow-show".
  auto colon = reference.rfind(':');
  if (colon == std::string_view::npos) return collect_in(app, app, reference, granted, depth);
  const PluginManifest* plugin = find_plugin_manifest(reference.substr(0, colon));
  if (plugin) collect_in(app, plugin->manifest, reference.substr(colon + 1), granted, depth);
}

}  // namespace

CommandAcl CommandAcl::resolve(const AppManifest& manifest, std::span<const Capability> capabilities) {
  CommandAcl acl;
  // Records each command that a permission mentions, granted or not, so governs() can tell a
  // refused command from one that no manifest lists.
  auto know = [&acl](const AppManifest& source) {
    for (const auto& [identifier, permission] : source.permissions) {
      for (const auto& command : permission.allow) acl.known_.insert(command);
      for (const auto& command : permission.deny) acl.known_.insert(command);
    }
  };
  know(manifest);
  for (const auto& plugin : plugin_manifests()) know(plugin.manifest);

  // Denials are collected across all capabilities and applied last, so the order of references
  // doesn't matter, and a deny in one capability also removes what another grants, for every
  // window.
  std::set<std::string> denied;
  for (const auto& capability : capabilities) {
    for (const auto& reference : capability.permissions) {
      std::vector<const Permission*> granted;
      collect_references(manifest, reference, granted, 0);
      // Looked up by the reference as the capability writes it, so the scope covers each command
      // that reference leads to, through sets as well.
      auto scope = capability.allowed_urls.find(reference);
      for (const Permission* permission : granted) {
        for (const auto& command : permission->allow) {
          auto& windows = acl.allowed_[command];
          for (const auto& window : capability.windows)
            if (std::find(windows.begin(), windows.end(), window) == windows.end()) windows.push_back(window);
          if (scope != capability.allowed_urls.end()) {
            // Patterns from several references add up under the command and aren't tied to a
            // window, so url_in_scope doesn't replace a call to allows().
            auto& urls = acl.url_scopes_[command];
            urls.insert(urls.end(), scope->second.begin(), scope->second.end());
          }
        }
        for (const auto& command : permission->deny) denied.insert(command);
      }
    }
  }
  // A deny-permission wins over every grant of the same command.
  for (const auto& command : denied) {
    acl.allowed_.erase(command);
    acl.url_scopes_.erase(command);
  }
  return acl;
}

bool CommandAcl::url_in_scope(std::string_view command, std::string_view url) const {
  auto found = url_scopes_.find(command);
  if (found == url_scopes_.end()) return false;
  for (const auto& pattern : found->second)
    if (window_pattern_matches(pattern, url)) return true;
  return false;
}

bool CommandAcl::allows(std::string_view command, std::string_view window) const {
  auto found = allowed_.find(command);
  if (found == allowed_.end()) return false;
  for (const auto& pattern : found->second)
    if (window_pattern_matches(pattern, window)) return true;
  return false;
}

std::set<std::string> CommandAcl::allowed_commands(std::string_view window) const {
  std::set<std::string> commands;
  // Several patterns may match the same window; the set keeps each command once.
  for (const auto& [command, patterns] : allowed_)
    for (const auto& pattern : patterns)
      if (window_pattern_matches(pattern, window)) commands.insert(command);
  return commands;
}

std::string not_allowed_sentence(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

}  // namespace wq
