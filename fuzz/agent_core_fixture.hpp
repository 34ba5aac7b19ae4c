#pragma once
// A fresh agent core on the default simulation, at a fixed time, for one fuzz input.
#include <memory>

#include "agent_core.hpp"
#include "pilot_network.hpp"

namespace brenvo::fuzz {

// The wall clock and the elapsed-time clock, in ms.
inline constexpr agent::Moment kNow{1'760'000'000'000, 5'000'000};
inline constexpr agent::Moment kSecondLater{kNow.wall_ms + 1000, kNow.mono_ms + 1000};

inline std::unique_ptr<agent::AgentCore> make_agent_core() {
  agent::Scenario scenario;
  agent::Hardware hardware;
  hardware.cpu = "Fuzz CPU";
  hardware.cpu_threads = 4;
  hardware.ram_mb = 8192;
  return std::make_unique<agent::AgentCore>(std::make_unique<agent::PilotNetwork>(scenario, kNow),
                                            scenario, hardware, agent::BuildFacts{"0.0.0", false},
                                            [] { return agent::MachineReadings{}; });
}

}  // namespace brenvo::fuzz
