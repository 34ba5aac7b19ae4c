#include "state_file.hpp"

#include <cstdio>

#include "platform/atomic_file.hpp"
#include "platform/file_ops.hpp"

namespace brenvo::agent {

shared::Result<shared::Json> parse_state(std::string_view bytes) {
  auto doc = shared::parse_json(bytes);
  if (!doc) return doc.error();
  if (!doc.value().is_object()) return shared::fail("the state is not a JSON object");
  return doc;
}

shared::Json load_state(const std::string& path, std::int64_t now_ms) {
  auto info = platform::file_info(path);
  if (!info || !info.value()) return nullptr;
  // A link is not read through: the state is only ever a file of the agent's own.
  auto text = platform::read_file_no_follow(path);
  auto state = text ? parse_state(text.value()) : shared::Result<shared::Json>(text.error());
  if (state) return std::move(state).value();
  const std::string aside = path + ".unreadable-" + std::to_string(now_ms);
  std::fprintf(stderr, "quor-core: %s could not be read (%s); kept as %s, starting afresh\n",
               path.c_str(), state.error().text.c_str(), aside.c_str());
  (void)platform::rename_file(path, aside);
  return nullptr;
}

}  // namespace brenvo::agent
