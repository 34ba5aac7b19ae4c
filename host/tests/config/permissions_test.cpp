/*
 * Checks the built-in command permissions that command_authority() provides. It checks that
 * check_builtin_command lets only read-only calls from the local "main" window through, and that
 * the allowed table's rows are uniform, grouped and strictly sorted. It also checks that every
 * manifest pairs an allowing and a denying permission per command, that the single capability
 * takes only the core defaults, and how window labels match patterns. The helpers table() and
 * manifest() read the same command_authority() value that every test inspects.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "config/command_permissions.hpp"

namespace brenvo::config {
namespace {

const AllowedCommandTable& table() {
  return *command_authority().table;
}

// Linear search by exact group name; gives nullptr when no manifest has that group, so callers
// check before dereferencing.
const PermissionManifest* manifest(std::string_view group) {
  for (const PermissionManifest& m : command_authority().manifests) {
    if (m.group == group) return &m;
  }
  return nullptr;
}

// Each case gives a key, the caller's window label and whether the call is local, with the
// expected outcome; any rejection must carry the fixed text checked below.
TEST(ConfigPermissions, CheckOfBuiltInCalls) {
  struct Case {
    std::string_view key;
    std::string_view window;
    bool local;
    bool allowed;
  };
  // The window label is compared exactly and case-sensitively ("Main", "main2" and "" fail), a
  // non-local call fails even for an allowed key, and keys are matched whole, so a trailing space
  // or a missing part fails.
  const Case cases[] = {
      {"window:title", "main", true, true},
      {"window:inner-size", "main", true, true},
      {"window:is-visible", "main", true, true},
      {"application:version", "main", true, true},
      {"event:listen", "main", true, true},
      {"path:join", "main", true, true},
      {"tray:set-tooltip", "main", true, true},
      {"webview:internal-toggle-devtools", "main", true, true},
      // Nothing that changes the window or ends the program.
      {"window:close", "main", true, false},
      {"window:hide", "main", true, false},
      {"window:show", "main", true, false},
      {"window:set-size", "main", true, false},
      {"window:set-title", "main", true, false},
      {"window:toggle-maximize", "main", true, false},
      {"application:exit", "main", true, false},
      {"application:restart", "main", true, false},
      {"application:hide", "main", true, false},
      {"application:default-window-icon", "main", true, false},
      {"webview:create", "main", true, false},
      {"webview:print", "main", true, false},
      {"webview:clear-browsing-data", "main", true, false},
      // Only the window "main", only the program's own page.
      {"window:title", "other", true, false},
      {"window:title", "Main", true, false},
      {"window:title", "main2", true, false},
      {"window:title", "", true, false},
      {"window:title", "main", false, false},
      {"application:name", "main", false, false},
      // Unknown and malformed keys, and the program's own host commands, are not built-ins.
      {"window:", "main", true, false},
      {"title", "main", true, false},
      {"window:title ", "main", true, false},
      {"core", "main", true, false},
      {"build_info", "main", true, false},
      {"", "main", true, false},
  };
  for (const Case& c : cases) {
    const shared::Result<void> result = check_builtin_command(table(), c.key, c.window, c.local);
    EXPECT_EQ(result.ok(), c.allowed)
        << c.key << " from " << c.window << (c.local ? "" : " remote");
    if (!result.ok()) {
      // Unknown keys, wrong windows and remote calls all give this same text, so the error does
      // not reveal which rule refused the call.
      EXPECT_EQ(result.error().text, "command " + std::string(c.key) + " not allowed");
    }
  }
}

// The group:command keys are built from each service's own manifest; the count check keeps the
// loop from passing vacuously when a manifest lists no commands.
TEST(ConfigPermissions, NoCommandOfTheThreeServicesIsAllowed) {
  for (std::string_view group : {"autostart", "link_opener", "updater"}) {
    const PermissionManifest* m = manifest(group);
    ASSERT_NE(m, nullptr) << group;
    std::size_t commands = 0;
    for (const Permission& permission : m->permissions) {
      for (std::string_view command : permission.allow) {
        ++commands;
        const std::string key = std::string(group) + ":" + std::string(command);
        EXPECT_FALSE(check_builtin_command(table(), key, "main", true).ok()) << key;
      }
    }
    EXPECT_GT(commands, 0u) << group;
  }
  EXPECT_FALSE(check_builtin_command(table(), "link_opener:open-url", "main", true).ok());
}

TEST(ConfigPermissions, GrantIsTheNineDefaultSetsByGroup) {
  std::map<std::string, int> by_group;
  for (const AllowedCommand& row : table().allowed) {
    const std::string key(row.key);
    // The group is the key up to its first colon, e.g. "window:title" gives "window"; a key
    // without a colon would count whole, since find returns npos.
    by_group[key.substr(0, key.find(':'))]++;
    // Every row: local context, window "main", no web view pattern, no scope.
    ASSERT_EQ(row.grants.size(), 1u) << key;
    const CommandGrant& grant = row.grants[0];
    EXPECT_EQ(grant.context, CommandContext::local);
    ASSERT_EQ(grant.window_patterns.size(), 1u);
    EXPECT_EQ(grant.window_patterns[0], "main");
    EXPECT_TRUE(grant.webview_patterns.empty());
    EXPECT_TRUE(grant.scope.empty());
  }
  const std::map<std::string, int> expected = {{"application", 8}, {"event", 4},   {"image", 5},
                                               {"menu", 22},       {"path", 8},    {"resource", 1},
                                               {"tray", 12},       {"webview", 4}, {"window", 28}};
  // The nine counts sum to 92 (8+4+5+22+8+1+12+4+28), matching the total checked next.
  EXPECT_EQ(by_group, expected);
  EXPECT_EQ(table().allowed.size(), 92u);
  EXPECT_TRUE(table().denied.empty());
  // Strict ordering also rules out duplicate keys, not just keys out of order.
  for (std::size_t i = 1; i < table().allowed.size(); ++i) {
    EXPECT_LT(table().allowed[i - 1].key, table().allowed[i].key);  // the check's binary search
  }
}

// Each permission names at most one command, either allowing or denying it, and its name is
// "allow-" or "deny-" followed by that command; per group, the set of allowed commands must equal
// the set of denied ones.
TEST(ConfigPermissions, ManifestsGiveEachCommandAnAllowingAndADenyingPermission) {
  const auto& manifests = command_authority().manifests;
  EXPECT_EQ(manifests.size(), 13u);
  std::size_t total = 0;
  std::vector<std::string> allowing_nothing;
  for (const PermissionManifest& m : manifests) {
    std::set<std::string> allows;
    std::set<std::string> denies;
    for (const Permission& p : m.permissions) {
      ++total;
      // ASSERT stops the test at the first permission that carries two or more commands, before
      // the single-entry indexing below.
      ASSERT_LE(p.allow.size() + p.deny.size(), 1u) << m.group << ":" << p.name;
      if (p.allow.size() == 1) {
        EXPECT_EQ(p.name, "allow-" + std::string(p.allow[0]));
        allows.insert(std::string(p.allow[0]));
      } else if (p.deny.size() == 1) {
        EXPECT_EQ(p.name, "deny-" + std::string(p.deny[0]));
        denies.insert(std::string(p.deny[0]));
      } else {
        allowing_nothing.push_back(std::string(m.group) + ":" + std::string(p.name));
      }
    }
    EXPECT_EQ(allows, denies) << m.group;
    EXPECT_FALSE(m.default_set.empty()) << m.group;
  }
  EXPECT_EQ(total, 351u);
  // The one permission that allows no command: the link opener's address scope.
  ASSERT_EQ(allowing_nothing, std::vector<std::string>{"link_opener:allow-default-urls"});
  const PermissionManifest* opener = manifest("link_opener");
  for (const Permission& p : opener->permissions) {
    if (p.name == "allow-default-urls") {
      // Copied into string_view vectors so the order and content compare directly with the braced
      // list.
      const std::vector<std::string_view> scope(p.allow_scope.begin(), p.allow_scope.end());
      EXPECT_EQ(scope,
                (std::vector<std::string_view>{"mailto:*", "tel:*", "http://*", "https://*"}));
    }
  }
}

// The capability grants only "core:default", and the core manifest has no permissions of its own;
// its default set expands to the nine group defaults whose rows the grouping test counts.
TEST(ConfigPermissions, OneCapabilityForTheMainWindowTakingTheCoreDefaults) {
  const auto& capabilities = command_authority().capabilities;
  ASSERT_EQ(capabilities.size(), 1u);
  const Capability& capability = capabilities[0];
  EXPECT_EQ(capability.context, CommandContext::local);
  ASSERT_EQ(capability.windows.size(), 1u);
  EXPECT_EQ(capability.windows[0], "main");
  EXPECT_TRUE(capability.webviews.empty());
  ASSERT_EQ(capability.permissions.size(), 1u);
  EXPECT_EQ(capability.permissions[0], "core:default");

  const PermissionManifest* core = manifest("core");
  ASSERT_NE(core, nullptr);
  EXPECT_TRUE(core->permissions.empty());
  const std::vector<std::string_view> sets(core->default_set.begin(), core->default_set.end());
  EXPECT_EQ(sets,
            (std::vector<std::string_view>{"application:default", "event:default", "image:default",
                                           "menu:default", "path:default", "resource:default",
                                           "tray:default", "webview:default", "window:default"}));
}

// Per these cases, '*' matches any run including an empty one, '?' exactly one character, and
// anything else itself, and the whole label must be used: "a*b*c" fails on "aXbYcd" because "d" is
// left over after the last "c".
TEST(ConfigPermissions, LabelPatterns) {
  struct Case {
    std::string_view pattern;
    std::string_view label;
    bool matches;
  };
  const Case cases[] = {
      {"main", "main", true},  {"main", "mai", false},   {"main", "mainx", false},
      {"*", "anything", true}, {"*", "", true},          {"m?in", "main", true},
      {"m?in", "min", false},  {"ma*", "main", true},    {"*n", "main", true},
      {"*a*n", "main", true},  {"a*b*c", "aXbYc", true}, {"a*b*c", "aXbYcd", false},
      {"**", "x", true},       {"", "", true},           {"", "a", false},
      {"a*", "b", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(label_pattern_matches(c.pattern, c.label), c.matches) << c.pattern << " " << c.label;
  }
}

// Builds a small table whose single grant allows windows matching "settings-*" or the web view
// "panel", in local context only, and lists "a:two" as denied.
TEST(ConfigPermissions, WebviewPatternsAndDenialsOfAHandMadeTable) {
  const std::string_view windows[] = {"settings-*"};
  const std::string_view webviews[] = {"panel"};
  const CommandGrant grants[] = {{CommandContext::local, windows, webviews, {}}};
  const AllowedCommand allowed[] = {{"a:one", grants}, {"a:two", grants}};
  const std::string_view denied[] = {"a:two"};
  const AllowedCommandTable hand{allowed, denied};
  EXPECT_TRUE(check_builtin_command(hand, "a:one", "settings-1", true).ok());
  EXPECT_FALSE(check_builtin_command(hand, "a:one", "main", true).ok());
  // With window "main" the call passes only through the web view pattern; the fields run key,
  // window, web view, local.
  EXPECT_TRUE(check_builtin_command(hand, BuiltinCommandCall{"a:one", "main", "panel", true}).ok());
  EXPECT_FALSE(
      check_builtin_command(hand, BuiltinCommandCall{"a:one", "main", "panel", false}).ok());
  // A denied key is refused even though an allowed row grants it to this window.
  EXPECT_FALSE(check_builtin_command(hand, "a:two", "settings-1", true).ok());
  EXPECT_FALSE(check_builtin_command(hand, "a:zero", "settings-1", true).ok());
}

}  // namespace
}  // namespace brenvo::config
