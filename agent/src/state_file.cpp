#include "state_file.hpp"

#include <algorithm>
#include <cstdio>

#include "platform/atomic_file.hpp"
#include "platform/file_ops.hpp"
#include "shared/text.hpp"

namespace brenvo::agent {
namespace {

// Bytes of a text from the file shown in a line on standard error.
constexpr std::size_t kShownBytes = 60;

}  // namespace

shared::Result<shared::Json> parse_state(std::string_view bytes) {
  auto doc = shared::parse_json(bytes);
  if (!doc) return doc.error();
  if (!doc.value().is_object()) return shared::fail("the state is not a JSON object");
  return doc;
}

bool is_own_format(const shared::Json& state) {
  const auto format = state.find("format");
  // A number equal to the format is that format, whatever its form (1.0, 1e0); -0 is not.
  return format == state.end() || format->is_null() ||
         (format->is_number() && format->get<double>() == kStateFormat);
}

FoundState find_state(const std::string& path) {
  auto info = platform::file_info(path);
  if (!info || !info.value()) return {};
  // A link is not read through, and nothing but a regular file is waited for: the state is
  // only ever a file of the agent's own.
  auto text = platform::read_own_file(path, kMaxStateFileBytes);
  auto state = text ? parse_state(text.value()) : shared::Result<shared::Json>(text.error());
  if (!state) {
    return {nullptr,
            SetAside{"unreadable",
                     "could not be read (" + shared::printable(state.error().text, 300) + ")",
                     "starting afresh"}};
  }
  if (!is_own_format(state.value())) {
    const std::string format = shared::to_compact_json(state.value()["format"]);
    return {nullptr,
            SetAside{"other-format",
                     "is of another format (" + shared::printable(format, kShownBytes) + ")",
                     "starting afresh"}};
  }
  return {std::move(state).value(), std::nullopt};
}

std::optional<SetAside> unread_members_aside(const std::vector<std::string>& unread) {
  if (unread.empty()) return std::nullopt;
  std::vector<std::string> sorted = unread;
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  constexpr std::size_t kNamed = 8;
  std::string names;
  for (std::size_t i = 0; i < sorted.size() && i < kNamed; ++i) {
    if (i > 0) names += ", ";
    names += shared::printable(sorted[i], kShownBytes);
  }
  if (sorted.size() > kNamed) names += " and " + std::to_string(sorted.size() - kNamed) + " more";
  return SetAside{"unread-members", "has members that could not be read (" + names + ")",
                  "the rest is used"};
}

void keep_aside(const std::string& path, const SetAside& aside, std::int64_t now_ms) {
  auto info = platform::file_info(path);
  if (!info || !info.value()) return;  // nothing left to keep
  const std::string copy = path + "." + aside.why + "-" + std::to_string(now_ms);
  const bool folder = info.value()->is_folder;
  // A second name for the same file leaves the state where it was until the new one is
  // renamed over it; a file system without links gets a rename.
  auto kept = folder ? platform::rename_file(path, copy) : platform::link_file(path, copy);
  if (!kept && !folder) kept = platform::rename_file(path, copy);
  std::string said = "kept as " + copy;
  if (!kept) {
    said = "it could not be kept as " + copy + " (" + kept.error().text + ")";
  } else if (!info.value()->is_link) {
    // A link's own mode means nothing; a folder needs its search bit to be opened.
    (void)platform::set_file_mode(copy, folder ? 0700 : 0600);
  }
  std::fprintf(stderr, "quor-core: %s %s; %s, %s\n", path.c_str(), aside.what.c_str(), said.c_str(),
               aside.then.c_str());
}

}  // namespace brenvo::agent
