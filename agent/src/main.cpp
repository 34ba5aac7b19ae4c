// quor-core: the local agent. One per user: it holds the device's state in its data folder
// and answers the program over the per-user socket.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include "agent_core.hpp"
#include "held_lock.hpp"
#include "machine.hpp"
#include "pilot_network.hpp"
#include "platform/agent_reason.hpp"
#include "platform/atomic_file.hpp"
#include "platform/file_lock.hpp"
#include "platform/file_ops.hpp"
#include "platform/paths.hpp"
#include "scenario.hpp"
#include "server.hpp"
#include "shared/json.hpp"
#include "shared/sodium_ready.hpp"
#include "state_file.hpp"
#include "token.hpp"

#ifndef QUOR_VERSION
#define QUOR_VERSION "0.0.0"
#endif
#ifndef QUOR_DEV_BUILD
#define QUOR_DEV_BUILD 1
#endif

namespace {

using namespace brenvo;

// Started by the program, the agent's standard error is the null device: the reason also
// goes where the program looks for it when the agent does not answer.
int fatal(const std::string& text) {
  std::fprintf(stderr, "quor-core: %s\n", text.c_str());
  platform::leave_agent_reason(text);
  return 1;
}

int run() {
  // Signals that mean nothing to the agent must not end it by their default action, unsaved
  // and with its socket file left behind. Those that ask it to stop are taken by the server.
  for (const int sig : {SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM})
    ::signal(sig, SIG_IGN);
  platform::restrict_new_files_to_owner();
  if (auto ready = shared::sodium_ready(); !ready) return fatal(ready.error().text);

  const std::uint64_t descriptors = platform::raise_open_file_limit();

  const std::string data = platform::agent_data_folder();
  const auto data_ready = [folder = data.empty() ? std::string(".") : data] {
    return platform::make_private_folder(folder);
  };
  if (auto made = data_ready(); !made) {
    return fatal("cannot use the data folder " + data + ": " + made.error().text);
  }
  // One agent per data folder, and one per socket; a second start leaves at once.
  const std::string data_lock_path = platform::join_path(data, "quor-core.lock");
  auto data_lock = platform::FileLock::try_lock(data_lock_path);
  if (!data_lock) return fatal("cannot lock the data folder: " + data_lock.error().text);
  if (!data_lock.value()) return 0;

  // The shared temporary folder itself is everyone's: only what the agent puts in it
  // (the socket and its lock) must be its own.
  const auto runtime_ready = []() -> shared::Result<void> {
    if (auto runtime = platform::prepare_runtime_folder(); !runtime) return runtime.error();
    return {};
  };
  if (auto runtime = runtime_ready(); !runtime) return fatal(runtime.error().text);
  const std::string socket_path = platform::agent_socket_path();
  auto socket_lock = platform::FileLock::try_lock(socket_path + ".lock");
  if (!socket_lock) return fatal("cannot lock the socket: " + socket_lock.error().text);
  if (!socket_lock.value()) return 0;
  agent::HeldLock held_data(data_lock_path, std::move(*data_lock.value()), data_ready);
  agent::HeldLock held_socket(socket_path + ".lock", std::move(*socket_lock.value()),
                              runtime_ready);

  const std::string token_path = platform::join_path(data, "control.token");
  const std::string state_path = platform::join_path(data, "state.json");
  // Temporary files of writes that a kill interrupted; the data lock keeps out any other
  // writer.
  platform::remove_atomic_write_leftovers(state_path);
  platform::remove_atomic_write_leftovers(token_path);
  auto token = agent::load_or_create_token(token_path);
  if (!token) return fatal("cannot write the token file: " + token.error().text);

  auto scenario = agent::load_scenario(platform::join_path(data, "simulation.json"));
  if (!scenario) {
    std::fprintf(stderr, "quor-core: %s; using the default simulation\n",
                 scenario.error().text.c_str());
  }
  agent::Clocks clocks;
  const agent::Moment started = clocks.now();
  agent::Scenario chosen = scenario ? scenario.value() : agent::Scenario{};
  auto network = std::make_unique<agent::PilotNetwork>(chosen, started);
  const agent::MachinePaths machine;
  agent::AgentCore core(
      std::move(network), chosen, agent::read_hardware(machine),
      agent::BuildFacts{QUOR_VERSION, QUOR_DEV_BUILD != 0}, [machine] {
        return agent::MachineReadings{agent::read_power(machine), agent::read_temperature(machine)};
      });
  agent::FoundState found = agent::find_state(state_path);
  auto unread = core.load(found.state, started);
  if (!found.aside) found.aside = agent::unread_members_aside(unread);
  core.tick(started);

  agent::ServerOptions options;
  options.socket_path = socket_path;
  options.state_path = state_path;
  options.token_path = token_path;
  // What the agent cannot take of its state as it stands is kept before anything is
  // written over it, and not before: a start that fails leaves the file as it was.
  options.before_first_save = [&] {
    if (found.aside) agent::keep_aside(state_path, *found.aside, started.wall_ms);
  };
  options.descriptor_limit = descriptors;
  options.data_lock = &held_data;
  options.socket_lock = &held_socket;
  using Ms = std::chrono::milliseconds;
  options.checkpoint_every = Ms(static_cast<std::int64_t>(chosen.checkpoint_every_s * 1000));
  options.self_check_every = Ms(static_cast<std::int64_t>(chosen.self_check_every_s * 1000));
  if (auto served = agent::serve(core, clocks, token.value(), options); !served) {
    return fatal(served.error().text);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  (void)argv;
  if (argc > 1) {
    std::fprintf(stderr, "quor-core takes no arguments\n");
    return 2;
  }
  try {
    return run();
  } catch (const std::exception& e) {
    return fatal(std::string("stopped: ") + e.what());
  }
}
