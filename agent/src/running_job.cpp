/*
 * Writes a running job's offer and progress into a state record and rebuilds the job from one.
 * run_after_load turns the saved start and run time into the values that hold at the current
 * moment.
 */
#include "running_job.hpp"

namespace brenvo::agent {

using shared::Json;

Json RunningJob::save() const {
  return Json{{"model_id", offer.model_id},
              {"backend", offer.backend},
              {"seconds", offer.seconds},
              {"started_ms", started_ms},
              {"run_ms", run_ms}};
}

std::optional<RunningJob> RunningJob::load(const StateRecord& record, const Moment& now) {
  // A record without a model id gives no job.
  if (record.text("model_id").empty()) return std::nullopt;
  RunningJob j;
  j.offer.model_id = record.text("model_id");
  j.offer.backend = record.text("backend");
  j.offer.seconds = record.whole("seconds", 1, kStateSecondsMax, 1);
  const std::int64_t started = record.time("started_ms");
  // The full job length in ms, which also caps the saved run_ms.
  const std::int64_t longest = saturating_mul(j.offer.seconds, 1000);
  const RunAfterLoad run =
      run_after_load(started, record.length_ms("run_ms", longest), longest, now);
  j.started_ms = run.started_ms;
  j.run_ms = run.run_ms;
  return j;
}

}  // namespace brenvo::agent
