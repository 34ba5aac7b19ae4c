#pragma once
// What the machine reports about itself: hardware, power supply, temperature, local time.
// Readers take the root of /proc and /sys as arguments so tests can hand them a made-up tree.
#include <cstdint>
#include <optional>
#include <string>

#include "run_decision.hpp"
#include "shared/json.hpp"

namespace brenvo::agent {

struct MachinePaths {
  std::string proc = "/proc";
  std::string sys = "/sys";
  std::string pci_ids = "/usr/share/misc/pci.ids";
};

struct Hardware {
  std::string cpu;  // empty when unknown
  std::int64_t cpu_threads = 0;
  std::int64_t ram_mb = 0;
  std::string gpu;  // empty when the system reports no graphics card
  std::int64_t vram_mb = 0;
};

// The HardwareSummary record: members that are unknown are left out.
shared::Json hardware_json(const Hardware& hw);

Hardware read_hardware(const MachinePaths& paths);

// From /sys/class/power_supply; nullopt when no battery is reported.
std::optional<PowerReading> read_power(const MachinePaths& paths);

// The hottest plausible reading of /sys/class/thermal; nullopt when none.
std::optional<double> read_temperature(const MachinePaths& paths);

// Takes the system's time zone as it is now: the local times below keep the zone that was
// last taken. A TZ in the environment decides it; without one, /etc/localtime is read again
// when it changed.
void follow_system_time_zone();

// The local weekday and minute of a moment, in the system's time zone.
LocalTime local_time_of(std::int64_t ms);

// The local calendar day of a moment as "YYYY-MM-DD", and the Monday that starts its week.
std::string local_day_of(std::int64_t ms);
std::string local_week_of(std::int64_t ms);

// The host's name, for the device's name on the account.
std::string machine_name();

}  // namespace brenvo::agent
