#pragma once
// The job that runs: the network's offer, its start as the wall clock shows it, and the time
// it has run, which counts only the agent's steps (a suspended machine does no work).
#include <cstdint>
#include <optional>

#include "moment.hpp"
#include "network.hpp"
#include "saturating.hpp"
#include "shared/json.hpp"
#include "state_reader.hpp"

namespace brenvo::agent {

struct RunningJob {
  JobOffer offer;
  std::int64_t started_ms = 0;  // wall clock
  std::int64_t run_ms = 0;

  // A step of `elapsed` ms of work. After a longer gap than a step counts (`suspended`), the
  // shown start moves on by the time not counted, as the page works out its progress from it.
  void step(std::int64_t elapsed, bool suspended, const Moment& now) {
    run_ms = saturating_add(run_ms, elapsed);
    if (suspended) follow_wall_clock(now);
  }
  // The shown start as the wall clock reads now (after it was set).
  void follow_wall_clock(const Moment& now) { started_ms = saturating_sub(now.wall_ms, run_ms); }
  bool done() const { return run_ms >= saturating_mul(offer.seconds, 1000); }

  shared::Json save() const;
  // The job of a saved record: none when it names no model.
  static std::optional<RunningJob> load(const StateRecord& record, const Moment& now);
};

}  // namespace brenvo::agent
