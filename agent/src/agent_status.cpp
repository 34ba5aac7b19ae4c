// AgentCore: the status answer, and its text kept for as long as nothing it shows changes.
#include "agent_core.hpp"

#include <algorithm>

#include "agent_core_parts.hpp"
#include "json_read.hpp"

namespace brenvo::agent {

using namespace core_parts;

std::string AgentCore::connection(const LinkState& link) const {
  if (!signed_in()) return "not_signed_in";
  const std::string& c = link.connection;
  if (c == "offline" || c == "update_required" || c == "auth_failed") return c;
  if (!registered()) return c == "connecting" ? c : "not_enrolled";
  return c;
}

Result<std::string_view> AgentCore::status_text(const Json& params, const Moment& now) {
  tick(now);
  if (!no_params(params)) return takes_no_params("status");
  if (shown_ != status_shown_ || now.wall_ms < status_from_ms_ || now.wall_ms >= status_until_ms_) {
    std::int64_t same_until = 0;
    status_text_ = shared::to_compact_json(status_json(now, same_until));
    status_shown_ = shown_;
    status_from_ms_ = now.wall_ms;
    status_until_ms_ = same_until;
  }
  advance_work(now);
  return std::string_view(status_text_);
}

Result<Json> AgentCore::m_status(const Json& params, const Moment& now) {
  if (!no_params(params)) return takes_no_params("status");
  std::int64_t same_until = 0;
  return status_json(now, same_until);
}

Json AgentCore::status_json(const Moment& now, std::int64_t& same_until) {
  const DeviceContext dev = context(now);
  LinkState link;
  if (signed_in()) link = network_->link(dev, now);
  // What the time alone changes: the local time of the decision's schedule and the day
  // change with the whole second (earlier clocks keep nothing), the sensors are read again
  // a second after they were read, the local pause ends, and the link's own moments.
  const RunDecision run = decision(now);
  const std::int64_t wall = now.wall_ms;
  same_until = wall < 0 ? wall + 1 : saturating_mul(wall / 1000 + 1, 1000);
  same_until = std::min(same_until, wall_of(saturating_add(readings_ms_, 1000), now));
  if (paused(now)) same_until = std::min(same_until, std::max(pause_->shown_ms, wall + 1));
  same_until = std::min(same_until, link.same_until_ms);
  const std::string conn = connection(link);
  // Built member by member into the maps: an initializer list would first make an array of
  // every member and copy it, several times the work of the members themselves, and this
  // is the answer the program asks for most often.
  Json::object_t st;
  st.emplace("connection", conn);
  st.emplace("reconnect_in_s",
             link.reconnect_in_s && conn == "offline" ? Json(*link.reconnect_in_s) : Json());
  st.emplace("decision", decision_json(run));
  if (signed_in()) {
    st.emplace("notices", std::move(link.notices));
  } else {
    Json::object_t notices;
    notices.emplace("paused_by", nullptr);
    notices.emplace("recovery_in_progress", false);
    notices.emplace("reverify_required", false);
    st.emplace("notices", std::move(notices));
  }
  if (job_) {
    Json::object_t job;
    job.emplace("model_id", job_->offer.model_id);
    st.emplace("job", std::move(job));
  } else {
    st.emplace("job", nullptr);
  }
  st.emplace("benchmark", benchmark_ ? benchmark_->record() : Json());
  st.emplace("jobs_completed", jobs_completed_);
  st.emplace("jobs_abandoned", jobs_abandoned_);
  st.emplace("last_error", conn != "connected" ? optional_text(link.last_error) : Json());
  st.emplace("backend", optional_text(backend_));
  if (sandbox_used_) st.emplace("sandbox", network_->sandbox());
  if (link.clock_offset_s && signed_in()) st.emplace("clock_offset_s", *link.clock_offset_s);
  Json::object_t build;
  build.emplace("dev_build", build_.dev_build);
  Json::object_t out;
  out.emplace("status", std::move(st));
  out.emplace("settings", settings_record(now));
  out.emplace("signed_in", signed_in());
  out.emplace("device_id", optional_text(device_id_));
  out.emplace("signin", signin_.answer());
  out.emplace("hw_consent", consent_.answer_json());
  out.emplace("trust_ceiling", network_->trust_ceiling());
  out.emplace("key_storage", network_->key_storage());
  out.emplace("hardware", hardware_json(hardware_));
  out.emplace("worked_today_s", worked_.today_s());
  out.emplace("performance", performance_);
  out.emplace("version", build_.version);
  out.emplace("build", std::move(build));
  out.emplace("pilot", network_->pilot());
  out.emplace("environment", network_->environment());
  out.emplace("links", network_->links());
  return Json(std::move(out));
}

}  // namespace brenvo::agent
