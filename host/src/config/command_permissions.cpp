/*
 * Decides whether a built-in command call may run. The key is binary-searched in the sorted
 * allowed table, then any key on the denied list is refused, then any call not from the local
 * page. The call is accepted at the first local grant whose window pattern matches the window
 * label, or whose web view pattern matches the web view label. Every refusal produces the same
 * text, naming the key.
 */
#include "config/command_permissions.hpp"

#include <algorithm>
#include <string>

namespace brenvo::config {

bool label_pattern_matches(std::string_view pattern, std::string_view label) {
  // Iterative glob with one backtrack point: linear in practice, never recursive.
  std::size_t p = 0;
  std::size_t l = 0;
  // star holds the position of the last '*' seen and resume the label index it last absorbed up
  // to. On a mismatch the '*' swallows one more character. Trace for "ma*n" and "main": 'm' and
  // 'a' match, '*' sets star=2 and resume=2, 'n' fails against 'i', backtracking sets l=3, 'n'
  // matches, and p reaches 4, so the label matches.
  std::size_t star = std::string_view::npos;
  std::size_t resume = 0;
  while (l < label.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == label[l])) {
      ++p;
      ++l;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = l;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      l = ++resume;
    } else {
      return false;
    }
  }
  // Trailing stars match the empty rest, so "" matches both "" and "*".
  while (p < pattern.size() && pattern[p] == '*')
    ++p;
  return p == pattern.size();
}

namespace {

bool any_matches(std::span<const std::string_view> patterns, std::string_view label) {
  return std::any_of(patterns.begin(), patterns.end(), [&](std::string_view pattern) {
    return label_pattern_matches(pattern, label);
  });
}

shared::ErrorText refused(std::string_view key) {
  return shared::fail("command " + std::string(key) + " not allowed");
}

}  // namespace

shared::Result<void> check_builtin_command(const AllowedCommandTable& table,
                                           const BuiltinCommandCall& call) {
  // lower_bound relies on allowed being sorted by key. The equality check below turns "not found"
  // into a refusal.
  const auto row = std::lower_bound(
      table.allowed.begin(), table.allowed.end(), call.key,
      [](const AllowedCommand& command, std::string_view key) { return command.key < key; });
  if (row == table.allowed.end() || row->key != call.key) return refused(call.key);
  // The deny list overrides a present key.
  if (std::find(table.denied.begin(), table.denied.end(), call.key) != table.denied.end()) {
    return refused(call.key);
  }
  // Only the program's own page holds grants: the build refuses a capability for remote
  // pages, so there is no origin to match here.
  if (!call.local) return refused(call.key);
  for (const CommandGrant& grant : row->grants) {
    if (grant.context != CommandContext::local) continue;
    if (any_matches(grant.window_patterns, call.window_label) ||
        (!call.webview_label.empty() && any_matches(grant.webview_patterns, call.webview_label))) {
      return {};
    }
  }
  return refused(call.key);
}

shared::Result<void> check_builtin_command(const AllowedCommandTable& table, std::string_view key,
                                           std::string_view window_label, bool is_local_context) {
  return check_builtin_command(
      table, BuiltinCommandCall{key, window_label, std::string_view{}, is_local_context});
}

}  // namespace brenvo::config
