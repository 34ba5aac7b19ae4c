// AgentCore: the job that runs, from the network's offer to its end, done or abandoned.
#include "agent_core.hpp"

#include "agent_core_parts.hpp"

namespace brenvo::agent {

using namespace core_parts;

void AgentCore::start_job(const DeviceContext& dev, const Moment& now) {
  changed();
  // The job is built from the network's offer, the wall-clock start and 0.
  job_ = RunningJob{network_->offer_job(dev, now), now.wall_ms, 0};
  backend_ = job_->offer.backend;
  sandbox_used_ = true;
}

void AgentCore::step_job(bool may_run, bool counted, std::int64_t elapsed, bool suspended,
                         const Moment& now) {
  if (!may_run) {
    stop_job(false, now);
    return;
  }
  // `counted` is true when the step's time was already added elsewhere, so the same elapsed time
  // is not counted twice.
  if (!counted) worked_.add(elapsed);
  job_->step(elapsed, suspended, now);
  if (job_->done()) stop_job(true, now);
}

void AgentCore::stop_job(bool completed, const Moment& now) {
  changed();
  // The network is told while job_ still holds the offer; the reset comes last.
  network_->job_finished(context(now), job_->offer, completed, now);
  if (completed) {
    // saturating_add holds the counters at their maximum instead of overflowing.
    jobs_completed_ = saturating_add(jobs_completed_, 1);
  } else {
    jobs_abandoned_ = saturating_add(jobs_abandoned_, 1);
  }
  job_.reset();
}

}  // namespace brenvo::agent
