#include "platform/agent_reason.hpp"

#include <vector>

#include "platform/atomic_file.hpp"
#include "platform/file_ops.hpp"
#include "platform/paths.hpp"
#include "shared/agent_socket.hpp"
#include "shared/text.hpp"

namespace brenvo::platform {
namespace {

// Text read back is escaped anew; each byte of it may become four.
constexpr std::size_t kReasonInputBytes = shared::kMaxAgentReasonBytes / 4 - 8;

// The places in the order they are tried: beside the socket, then the temporary folder.
std::vector<std::string> reason_paths() {
  const std::string name = shared::agent_reason_file_name(user_name());
  std::vector<std::string> paths{join_path(runtime_folder(), name)};
  const std::string temp = join_path(temp_folder(), name);
  if (temp != paths.front()) paths.push_back(temp);
  return paths;
}

}  // namespace

void leave_agent_reason(std::string_view reason) {
  const std::string text = shared::printable(reason, kReasonInputBytes);
  // A reason that is there already is not written again (a running agent says it again at
  // each of its checks).
  const auto leave = [&text](const std::string& path) {
    auto there = read_own_file(path, shared::kMaxAgentReasonBytes);
    return (there && there.value() == text) || write_file_atomically(path, text, 0600).ok();
  };
  const auto paths = reason_paths();
  // The runtime folder is made ready as for the socket: owned by this user and private.
  if (prepare_runtime_folder() && leave(paths.front())) return;
  // In a shared temporary folder another user's file of that name stays in the way: the
  // rename over it is refused there.
  if (paths.size() > 1) (void)leave(paths.back());
}

void clear_agent_reason() {
  for (const auto& path : reason_paths()) {
    auto info = file_info(path);
    if (info && info.value() && info.value()->is_regular) (void)remove_file(path);
  }
}

std::optional<std::string> read_agent_reason() {
  for (const auto& path : reason_paths()) {
    auto text = read_own_file(path, shared::kMaxAgentReasonBytes);
    if (!text) continue;
    std::string line = shared::printable(text.value(), shared::kMaxAgentReasonBytes);
    if (!line.empty()) return line;
  }
  return std::nullopt;
}

}  // namespace brenvo::platform
