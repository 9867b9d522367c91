#pragma once
// The permission of every command: the application's permission manifest
// (an allow- and a deny-permission per command, and the set "app" of every
// allow-permission), the capability "default" of the main window, the
// capability "app-server" added at start for the page's real origin, and the
// check of a call against them.
//
// The manifest is generated from the page contract's command list
// (desktop/contract/page_contract.ts); no permission is written out by hand.

#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"

namespace wq {

struct AppCommandName {
  std::string_view name;
  bool test_only;  // answered only by test builds; absent from a normal build
};

// The whole command list, test-only names included, in the set's order: the
// page contract's order.
std::span<const AppCommandName> app_command_list();
// Whether this build carries the test-only commands.
bool test_commands_built();
// The command names of this build, in the set's order.
std::vector<std::string> app_commands();

// "allow-" or "deny-" followed by the command with "_" written as "-".
std::string permission_identifier(std::string_view prefix, std::string_view command);

struct Permission {
  std::string identifier;
  std::vector<std::string> allow;  // commands
  std::vector<std::string> deny;   // commands
};

struct PermissionSet {
  std::string identifier;
  std::string description;
  std::vector<std::string> permissions;  // in stored order
};

struct AppManifest {
  std::optional<std::string> default_set;  // none for the application
  std::map<std::string, Permission> permissions;
  std::map<std::string, PermissionSet> permission_sets;
};

// The application's manifest, generated from the command list.
AppManifest app_manifest();

struct Capability {
  std::string identifier;
  std::string description;
  std::vector<std::string> windows;      // glob patterns over window labels
  std::vector<std::string> permissions;  // references, scoped ones by identifier
  std::vector<std::string> remote_urls;  // pages of these addresses may call
  // The URL patterns a scoped reference allows, by its identifier.
  std::map<std::string, std::vector<std::string>> allowed_urls;
};

// The capability "default" as stored in the program (JSON text).
std::string_view default_capability_json();
Result<Capability> parse_capability(std::string_view json_text);
// The capability "app-server": the windows and permissions of "default", for
// the page served at `origin`.
Capability app_server_capability(const Capability& base, const std::string& origin);

// Which of the application's commands and the shell's functions a window may
// call, and the URL scope of a function granted with one. Names that no
// manifest lists are not governed here: they go on to the command handler,
// which answers that no such command exists.
class CommandAcl {
 public:
  static CommandAcl resolve(const AppManifest& manifest, std::span<const Capability> capabilities);

  bool governs(std::string_view command) const { return known_.contains(std::string(command)); }
  bool allows(std::string_view command, std::string_view window) const;
  // The allowed commands, for tests and diagnostics.
  std::set<std::string> allowed_commands(std::string_view window) const;
  // Whether an allowed command's scope lets it reach `url` (glob patterns;
  // a command granted without a scope reaches nothing).
  bool url_in_scope(std::string_view command, std::string_view url) const;

 private:
  std::set<std::string> known_;
  std::map<std::string, std::vector<std::string>, std::less<>> url_scopes_;
  // command -> window patterns it is allowed for
  std::map<std::string, std::vector<std::string>, std::less<>> allowed_;
};

// The refusal of a call the list doesn't allow.
std::string not_allowed_sentence(std::string_view command);

// Glob match of a window label against a pattern ("*" any run, "?" one char).
bool window_pattern_matches(std::string_view pattern, std::string_view label);

}  // namespace wq
