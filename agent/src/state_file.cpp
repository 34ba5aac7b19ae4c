#include "state_file.hpp"

#include <algorithm>
#include <cstdio>

#include "platform/atomic_file.hpp"
#include "platform/file_ops.hpp"

namespace brenvo::agent {
namespace {

// Texts from the file go into one line on standard error: no control characters, and not
// without end.
std::string printable(std::string_view text, std::size_t max = 60) {
  std::string out;
  for (char c : text.substr(0, max)) {
    const auto b = static_cast<unsigned char>(c);
    out.push_back(b < 0x20 || b == 0x7F ? '?' : c);
  }
  if (text.size() > max) out += "…";
  return out;
}

// Renames the file at `path` to "<path>.<why>-<now_ms>", owner-only, and says so in one
// line: "<path> <what>; kept as <copy>, <then>".
void set_aside(const std::string& path, std::string_view why, const std::string& what,
               std::string_view then, std::int64_t now_ms) {
  const std::string aside = path + "." + std::string(why) + "-" + std::to_string(now_ms);
  std::string kept = "kept as " + aside;
  if (auto renamed = platform::rename_file(path, aside); !renamed) {
    kept = "it could not be kept as " + aside + " (" + renamed.error().text + ")";
  } else if (auto info = platform::file_info(aside);
             info && info.value() && !info.value()->is_link && !info.value()->is_folder) {
    // A link's own mode means nothing, and the mode of the file it leads to is not ours.
    (void)platform::set_file_mode(aside, 0600);
  }
  std::fprintf(stderr, "quor-core: %s %s; %s, %s\n", path.c_str(), what.c_str(), kept.c_str(),
               std::string(then).c_str());
}

}  // namespace

shared::Result<shared::Json> parse_state(std::string_view bytes) {
  auto doc = shared::parse_json(bytes);
  if (!doc) return doc.error();
  if (!doc.value().is_object()) return shared::fail("the state is not a JSON object");
  return doc;
}

bool is_own_format(const shared::Json& state) {
  const auto format = state.find("format");
  return format == state.end() || format->is_null() ||
         (format->is_number_integer() && *format == kStateFormat);
}

shared::Json load_state(const std::string& path, std::int64_t now_ms) {
  auto info = platform::file_info(path);
  if (!info || !info.value()) return nullptr;
  // A link is not read through, and nothing but a regular file is waited for: the state is
  // only ever a file of the agent's own.
  auto text = platform::read_regular_file_no_follow(path);
  auto state = text ? parse_state(text.value()) : shared::Result<shared::Json>(text.error());
  if (!state) {
    set_aside(path, "unreadable", "could not be read (" + state.error().text + ")",
              "starting afresh", now_ms);
    return nullptr;
  }
  if (!is_own_format(state.value())) {
    const std::string format = shared::to_compact_json(state.value()["format"]);
    set_aside(path, "other-format", "is of another format (" + printable(format) + ")",
              "starting afresh", now_ms);
    return nullptr;
  }
  return std::move(state).value();
}

void keep_unread_state(const std::string& path, const std::vector<std::string>& unread,
                       std::int64_t now_ms) {
  if (unread.empty()) return;
  std::vector<std::string> sorted = unread;
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  constexpr std::size_t kNamed = 8;
  std::string names;
  for (std::size_t i = 0; i < sorted.size() && i < kNamed; ++i) {
    if (i > 0) names += ", ";
    names += printable(sorted[i]);
  }
  if (sorted.size() > kNamed) names += " and " + std::to_string(sorted.size() - kNamed) + " more";
  set_aside(path, "unread-members", "has members that could not be read (" + names + ")",
            "the rest is used", now_ms);
}

}  // namespace brenvo::agent
