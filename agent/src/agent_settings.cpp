// AgentCore: the settings, and the local pause.
#include "agent_core.hpp"

#include <cmath>

#include "agent_core_parts.hpp"
#include "settings.hpp"

namespace brenvo::agent {

using namespace core_parts;

namespace {

// 10080 is kPauseMinutesMax: 7 × 24 × 60.
constexpr const char* kPauseMinutesRule =
    "pause: minutes must be a number above 0 and at most 10080 (one week)";

}  // namespace

Json AgentCore::settings_record(const Moment& now) const {
  Json out = settings_;
  // Null both when there is no pause and when the pause has already ended at `now`.
  out["paused_until_ms"] = paused(now) ? Json(pause_->shown_ms) : Json();
  return out;
}

Result<Json> AgentCore::m_settings_get(const Json& params, const Moment& now) {
  if (!no_params(params)) return takes_no_params("settings.get");
  return settings_record(now);
}

Result<Json> AgentCore::m_settings_set(const Json& params, const Moment& now) {
  // The merge starts from the full record, paused_until_ms included. Erasing that field afterwards
  // means settings.set never changes the pause itself.
  auto merged = merge_settings(settings_record(now), params);
  if (!merged) return merged.error();
  settings_ = std::move(merged).value();
  settings_.erase("paused_until_ms");
  return settings_record(now);
}

Result<Json> AgentCore::m_pause(const Json& params, const Moment& now) {
  if (!params.is_object() || !params.contains("minutes")) {
    return fail("pause needs {\"minutes\": number}");
  }
  const Json& m = params["minutes"];
  if (!m.is_number() || !std::isfinite(m.get<double>()) || m.get<double>() <= 0 ||
      m.get<double>() > static_cast<double>(kPauseMinutesMax)) {
    return fail(kPauseMinutesRule);
  }
  // So few minutes that they round to no time at all pause nothing either.
  const auto length = static_cast<std::int64_t>(std::llround(m.get<double>() * 60000));
  if (length <= 0) return fail(kPauseMinutesRule);
  // A new pause replaces the running one instead of extending it.
  pause_ = Deadline::after(length, now);
  return settings_record(now);
}

Result<Json> AgentCore::m_resume(const Json& params, const Moment& now) {
  if (!no_params(params)) return takes_no_params("resume");
  // Succeeds even when no pause runs.
  pause_.reset();
  return settings_record(now);
}

}  // namespace brenvo::agent
