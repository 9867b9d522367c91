/*
 * Checks the permission code against the real page contract and plugin manifests: the shape of the
 * generated manifest, what the main window and another label may call, how far URL scopes reach,
 * and that a deny beats a grant. The tests share no state that changes, so they can run in any
 * order.
 */
#include "desktop/config/app_permissions.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "desktop/contract/page_contract.h"

namespace wq {
namespace {

TEST(AppPermissions, TheManifestHasAnAllowAndADenyPermissionPerCommand) {
  auto manifest = app_manifest();
  auto commands = app_commands();
  // Worked out from the contract itself and not through app_command_list, so a name dropped or
  // moved there shows up as a difference.
  std::vector<std::string> expected;
  for (const auto& command : page_contract())
    if (!command.test_only || test_commands_built()) expected.push_back(command.name);
  EXPECT_EQ(commands, expected);
  // This count also shows that no two names fold into one identifier, since the second would
  // overwrite the first's map entry and leave fewer than two per command.
  EXPECT_EQ(manifest.permissions.size(), 2 * commands.size());
  EXPECT_FALSE(manifest.default_set);

  const auto& allow = manifest.permissions.at("allow-add-edit-clip");
  EXPECT_EQ(allow.allow, std::vector<std::string>{"add_edit_clip"});
  EXPECT_TRUE(allow.deny.empty());
  const auto& deny = manifest.permissions.at("deny-add-edit-clip");
  EXPECT_TRUE(deny.allow.empty());
  EXPECT_EQ(deny.deny, std::vector<std::string>{"add_edit_clip"});

  ASSERT_EQ(manifest.permission_sets.size(), 1u);
  const auto& app = manifest.permission_sets.at("app");
  EXPECT_EQ(app.description, "");
  ASSERT_EQ(app.permissions.size(), commands.size());
  // The first and last members pin the contract's order, so these two lines need changing when a
  // command is put at either end of the list.
  EXPECT_EQ(app.permissions.front(), "allow-library-problem");
  EXPECT_EQ(app.permissions.back(), "allow-quit-app");
  for (const auto& member : app.permissions) EXPECT_TRUE(member.starts_with("allow-")) << member;
}

TEST(AppPermissions, TestOnlyNamesAreAbsentFromANormalBuild) {
  if (test_commands_built()) GTEST_SKIP() << "a build with test commands";
  auto manifest = app_manifest();
  for (const char* name : {"allow-e2e-work-busy", "allow-e2e-player-state", "allow-e2e-set-inner-size",
                           "allow-player-decoders-started"})
    EXPECT_FALSE(manifest.permissions.contains(name)) << name;
}

TEST(AppPermissions, ThePageMayCallEveryCommandFromTheMainWindowOnly) {
  auto base = parse_capability(default_capability_json());
  // Stops the test here on failure, because the lines below dereference the result.
  ASSERT_TRUE(base) << base.error().text();
  EXPECT_EQ(base->identifier, "default");
  EXPECT_EQ(base->windows, std::vector<std::string>{"main"});
  auto page = app_server_capability(*base, "http://localhost:4312");
  EXPECT_EQ(page.identifier, "app-server");
  EXPECT_EQ(page.description, "The main window, served by the app server");
  EXPECT_EQ(page.remote_urls, std::vector<std::string>{"http://localhost:4312"});

  auto acl = CommandAcl::resolve(app_manifest(), std::span(&page, 1));
  auto commands = app_commands();
  auto allowed = acl.allowed_commands("main");
  // The capability also grants plugin functions; with those left out, the rest must number exactly
  // the application's commands.
  EXPECT_EQ(
      std::count_if(allowed.begin(), allowed.end(), [](const auto& c) { return !c.starts_with("plugin:"); }),
      static_cast<std::ptrdiff_t>(commands.size()));
  for (const char* name : {"split_piece", "import_annotations_file", "quit_app", "keep_choice"}) {
    EXPECT_TRUE(acl.governs(name));
    EXPECT_TRUE(acl.allows(name, "main")) << name;
    EXPECT_FALSE(acl.allows(name, "other")) << name;
  }
  // A name that isn't on the list is left to the handler to refuse.
  EXPECT_FALSE(acl.governs("Undo"));
  // Names are compared with their case: "undo" is a command, "Undo" is not.
  EXPECT_FALSE(acl.allows("Undo", "main"));
}

TEST(AppPermissions, ADenyPermissionWinsAndPluginReferencesAreLeftToThePlugins) {
  // "ma*" takes the window check through the glob matcher, and "redo" is both allowed and denied
  // so that the deny has a grant to beat.
  Capability capability{"c", "", {"ma*"}, {"allow-undo", "allow-redo", "deny-redo", "core:default"}, {}, {}};
  auto acl = CommandAcl::resolve(app_manifest(), std::span(&capability, 1));
  EXPECT_TRUE(acl.allows("undo", "main"));
  EXPECT_FALSE(acl.allows("redo", "main"));
  // Without a grant a command is refused, even though no deny names it.
  EXPECT_FALSE(acl.allows("list_vods", "main"));
  auto allowed = acl.allowed_commands("main");
  std::erase_if(allowed, [](const auto& c) { return c.starts_with("plugin:"); });
  EXPECT_EQ(allowed, std::set<std::string>{"undo"});
  // "core:default" grants the core plugins' default sets, such as events.
  EXPECT_TRUE(acl.allows("plugin:event|listen", "main"));
  // The default sets don't include showing a window, so the stored capability has to list
  // "core:window:allow-show" separately.
  EXPECT_FALSE(acl.allows("plugin:window|show", "main"));
}

TEST(AppPermissions, ThePageReachesOnlyItsShellFunctionsAndHttpsLinks) {
  auto page = app_server_capability(*parse_capability(default_capability_json()), "http://localhost:1");
  auto acl = CommandAcl::resolve(app_manifest(), std::span(&page, 1));
  struct Case {
    const char* function;
    bool allowed;
  } cases[] = {
      {"plugin:window|show", true},
      {"plugin:window|set_theme", true},
      {"plugin:window|set_fullscreen", true},
      {"plugin:opener|open_url", true},
      {"plugin:clipboard-manager|write_text", true},
      {"plugin:dialog|open", true},
      {"plugin:dialog|message", true},
      {"plugin:updater|check", true},
      {"plugin:updater|download_and_install", true},
      {"plugin:process|restart", true},
      {"plugin:event|listen", true},
      {"plugin:window|close", false},
      {"plugin:window|set_size", false},
      {"plugin:webview|create_webview_window", false},
      {"plugin:clipboard-manager|read_text", false},
      {"plugin:opener|reveal_item_in_dir", false},
      {"plugin:dialog|save", false},
      {"plugin:process|exit", false},
  };
  for (const auto& c : cases) {
    // This holds for the refused functions too: they are listed in a plugin's manifest and fail
    // for want of a grant, not for being unknown.
    EXPECT_TRUE(acl.governs(c.function)) << c.function;
    EXPECT_EQ(acl.allows(c.function, "main"), c.allowed) << c.function;
    EXPECT_FALSE(acl.allows(c.function, "other")) << c.function;
  }
  EXPECT_TRUE(acl.url_in_scope("plugin:opener|open_url", "https://example.com/a?b"));
  for (const char* url : {"http://example.com/", "file:///etc/passwd", "javascript:alert(1)", "httpsx://a"})
    EXPECT_FALSE(acl.url_in_scope("plugin:opener|open_url", url)) << url;
  // Unscoped grants reach nothing; a deny wins over the grant and its scope.
  EXPECT_FALSE(acl.url_in_scope("plugin:window|show", "https://example.com/"));
  // The changed capability has to be resolved again, because an ACL holds its own copies and
  // doesn't follow later changes.
  page.permissions.push_back("opener:deny-open-url");
  page.permissions.push_back("dialog:allow-confirm");
  auto denied = CommandAcl::resolve(app_manifest(), std::span(&page, 1));
  EXPECT_FALSE(denied.allows("plugin:opener|open_url", "main"));
  EXPECT_FALSE(denied.url_in_scope("plugin:opener|open_url", "https://example.com/"));
  // The deny on the opener's function leaves the grants of other plugins in place.
  EXPECT_TRUE(denied.allows("plugin:dialog|message", "main"));
}

TEST(AppPermissions, WindowPatternsAreGlobs) {
  struct Case {
    const char* pattern;
    const char* label;
    bool matches;
  };
  // In "*x*" against "main" the star runs to the label's end without finding an "x". The last two
  // cases show that an empty pattern matches only an empty label.
  const Case cases[] = {{"main", "main", true}, {"main", "main2", false}, {"*", "anything", true},
                        {"ma*", "main", true},  {"m?in", "main", true},   {"*n", "main", true},
                        {"*x*", "main", false}, {"", "", true},           {"", "main", false}};
  for (const auto& c : cases)
    EXPECT_EQ(window_pattern_matches(c.pattern, c.label), c.matches) << c.pattern << " " << c.label;
}

}  // namespace
}  // namespace wq
