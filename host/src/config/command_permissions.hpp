#pragma once
// Which of the window shell's own built-in commands a page may call. The permission lists and
// the capability live in host/config/; the build resolves them into AllowedCommandTable, and
// the shell asks check_builtin_command before it runs any built-in command. The program's own
// host commands are never checked here.
#include <span>
#include <string_view>

#include "shared/error.hpp"

namespace brenvo::config {

// A permission of one command group. A command is named within its group ("title"); its full
// key is "<group>:<command>" ("window:title").
struct Permission {
  std::string_view name;  // "allow-title", "deny-title", "default" is the group's set
  std::span<const std::string_view> allow;
  std::span<const std::string_view> deny;
  std::span<const std::string_view> allow_scope;
  std::span<const std::string_view> deny_scope;
};

// The permission list of one command group.
struct PermissionManifest {
  std::string_view group;
  // The group's "default" set: permission references, "<name>" within the group or
  // "<group>:<name>" for another group's permission or set.
  std::span<const std::string_view> default_set;
  std::span<const Permission> permissions;
};

enum class CommandContext { local, remote };

// What a capability grants, as resolved into the table.
struct CommandGrant {
  CommandContext context = CommandContext::local;
  std::span<const std::string_view> window_patterns;
  std::span<const std::string_view> webview_patterns;
  std::span<const std::string_view> scope;
};

struct AllowedCommand {
  std::string_view key;  // "<group>:<command>"
  std::span<const CommandGrant> grants;
};

struct AllowedCommandTable {
  std::span<const AllowedCommand> allowed;  // sorted by key, each key once
  std::span<const std::string_view> denied;
};

struct Capability {
  std::string_view identifier;
  std::span<const std::string_view> windows;
  std::span<const std::string_view> webviews;
  CommandContext context = CommandContext::local;
  std::span<const std::string_view> permissions;
};

// Everything the shell's command authority takes over.
struct CommandAuthority {
  std::span<const PermissionManifest> manifests;
  std::span<const Capability> capabilities;
  const AllowedCommandTable* table = nullptr;
};

// This build's lists, capability and resolved table (generated).
const CommandAuthority& command_authority();

// Glob match of a window or web view label: "*" any run of characters, "?" one character,
// everything else itself.
bool label_pattern_matches(std::string_view pattern, std::string_view label);

// One call of a built-in command through the command bridge.
struct BuiltinCommandCall {
  std::string_view key;           // "window:title"
  std::string_view window_label;  // the calling window
  std::string_view webview_label;
  bool local = false;  // made by the program's own page
};

// Allowed when the table holds the key with a grant for the local context (the program's own
// page) whose window pattern matches the window's label or whose web view pattern matches the
// web view's. Otherwise an English text (the shell's own) naming the command.
shared::Result<void> check_builtin_command(const AllowedCommandTable& table,
                                           const BuiltinCommandCall& call);

// The same for the shell's usual question: this command, from this window, local or not.
shared::Result<void> check_builtin_command(const AllowedCommandTable& table, std::string_view key,
                                           std::string_view window_label, bool is_local_context);

}  // namespace brenvo::config
