// AgentCore: the course of a request and of a tick.
#include "agent_core.hpp"

#include <utility>

#include "agent_core_parts.hpp"
#include "json_read.hpp"
#include "settings.hpp"
#include "shared/text.hpp"

namespace brenvo::agent {

using namespace core_parts;

AgentCore::AgentCore(std::unique_ptr<Network> network, Scenario scenario, Hardware hardware,
                     BuildFacts build, ReadMachine read_machine)
    : network_(std::move(network)),
      scenario_(std::move(scenario)),
      hardware_(std::move(hardware)),
      build_(std::move(build)),
      read_machine_(std::move(read_machine)),
      settings_(default_settings()) {
  settings_.erase("paused_until_ms");
}

DeviceContext AgentCore::context(const Moment& now) const {
  DeviceContext d;
  d.account_id = account_id_;
  d.device_id = device_id_;
  d.working = job_.has_value() || benchmark_running();
  d.paused_locally = paused(now);
  return d;
}

void AgentCore::tick(const Moment& now) {
  last_ = now;
  follow_wall_clock(now);
  if (pause_ && !paused(now)) {
    pause_.reset();  // ended: nothing shows it any more
    changed();
  }
  // The local day is a function of the whole second (see local_day_of) and of the time
  // zone, which the system may change: both are looked at once a second.
  const std::int64_t wall = now.wall_ms;
  if (wall < 0 || wall / 1000 != day_checked_s_) {
    day_checked_s_ = wall < 0 ? -1 : wall / 1000;
    follow_system_time_zone();
    std::string today = local_day_of(wall);
    if (today != worked_.day) {
      worked_.switch_to(std::move(today));
      changed();
    }
  }
  advance_signin(now);
  advance_enroll(now);
  advance_work(now);
}

void AgentCore::follow_wall_clock(const Moment& now) {
  const std::int64_t offset = saturating_sub(now.wall_ms, now.mono_ms);
  if (!wall_offset_) wall_offset_ = offset;
  if (!apart_by_more(offset, *wall_offset_, kClockSetMs)) return;
  // The wall clock was set: what runs on the elapsed-time clock keeps its length, and the
  // moments shown move with the clock.
  wall_offset_ = offset;
  changed();
  if (pause_) pause_->follow_wall_clock(now);
  signin_.follow_wall_clock(now);
  if (job_) job_->follow_wall_clock(now);
  if (benchmark_) benchmark_->follow_wall_clock(now);
  network_->follow_wall_clock(now);
}

Result<Json> AgentCore::handle(std::string_view method, const Json& params, const Moment& now) {
  for (const MethodEntry& m : methods()) {
    if (m.name == method) {
      tick(now);
      auto out = (this->*m.handler)(params, now);
      if (m.handler != &AgentCore::m_status) shown_changed();
      // What a method changed shows in the state at once (a pause stops the job).
      if (out.ok()) advance_work(now);
      return out;
    }
  }
  if (!shared::is_valid_utf8(method) || method.size() > 100) return fail("Unknown method");
  return fail("Unknown method \"" + std::string(method) + "\"");
}

}  // namespace brenvo::agent
