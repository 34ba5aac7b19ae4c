#include "running_job.hpp"

#include <algorithm>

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
  if (record.text("model_id").empty()) return std::nullopt;
  RunningJob j;
  j.offer.model_id = record.text("model_id");
  j.offer.backend = record.text("backend");
  j.offer.seconds = record.whole("seconds", 1, kStateSecondsMax, 1);
  const std::int64_t started = record.time("started_ms");
  // A file of an earlier version holds only when the job started.
  const std::int64_t longest = saturating_mul(j.offer.seconds, 1000);
  j.run_ms =
      record.length_ms("run_ms", longest)
          .value_or(std::clamp<std::int64_t>(saturating_sub(now.wall_ms, started), 0, longest));
  // The start as the clock reads now: the time the agent was stopped is not run time.
  j.started_ms = moved_after_load(started, saturating_sub(now.mono_ms, j.run_ms), now);
  return j;
}

}  // namespace brenvo::agent
