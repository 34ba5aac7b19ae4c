/*
 * Reads simulation.json into a Scenario of simulated network behaviour and machine readings.
 * Reader fills a field only when its key is present and not null, checking its type and range. The
 * first problem is recorded and every later read does nothing, so parse_scenario reports only that
 * first error. load_scenario gives all defaults when the file is absent; otherwise it reads the
 * file with a size cap, parses it and checks it.
 */
#include "scenario.hpp"

#include <cerrno>
#include <cmath>

#include "json_read.hpp"
#include "platform/atomic_file.hpp"
#include "platform/file_ops.hpp"

namespace brenvo::agent {
namespace {

using shared::fail;
using shared::Json;

class Reader {
 public:
  explicit Reader(const Json& doc) : doc_(doc) {}

  const std::string& error() const { return error_; }
  bool ok() const { return error_.empty(); }

  // The range is inclusive. On a bad value, out is left as it was and the error is recorded.
  void number(const char* key, double& out, double lo, double hi) {
    if (!present(key)) return;
    const Json& v = doc_[key];
    if (!v.is_number() || !std::isfinite(v.get<double>()) || v.get<double>() < lo ||
        v.get<double>() > hi) {
      bad(key, "a number from " + trim(lo) + " to " + trim(hi));
      return;
    }
    out = v.get<double>();
  }
  // The optional is set only when the value passed, and left empty when the key is absent.
  void number(const char* key, std::optional<double>& out, double lo, double hi) {
    if (!present(key)) return;
    double v = 0;
    number(key, v, lo, hi);
    if (ok()) out = v;
  }
  template <class Int>
  void whole(const char* key, Int& out, double lo, double hi) {
    if (!present(key)) return;
    const Json& v = doc_[key];
    if (!v.is_number() || !std::isfinite(v.get<double>()) || v.get<double>() < lo ||
        v.get<double>() > hi || std::floor(v.get<double>()) != v.get<double>()) {
      bad(key, "a whole number from " + trim(lo) + " to " + trim(hi));
      return;
    }
    out = static_cast<Int>(v.get<double>());
  }
  template <class Int>
  void whole(const char* key, std::optional<Int>& out, double lo, double hi) {
    if (!present(key)) return;
    Int v{};
    whole(key, v, lo, hi);
    if (ok()) out = v;
  }
  void flag(const char* key, bool& out) {
    if (!present(key)) return;
    // bad returns void, so its call can be the returned expression.
    if (!doc_[key].is_boolean()) return bad(key, "true or false");
    out = doc_[key].get<bool>();
  }
  void flag(const char* key, std::optional<bool>& out) {
    if (!present(key)) return;
    bool v = false;
    flag(key, v);
    if (ok()) out = v;
  }
  void text(const char* key, std::string& out) {
    if (!present(key)) return;
    // The message allows null because a null member counts as absent and keeps the default.
    if (!doc_[key].is_string()) return bad(key, "a text or null");
    out = doc_[key].get<std::string>();
  }
  void one_of(const char* key, std::string& out, std::initializer_list<const char*> allowed) {
    if (!present(key)) return;
    std::string v;
    text(key, v);
    if (!ok()) return;
    for (const char* a : allowed) {
      if (v == a) {
        out = v;
        return;
      }
    }
    std::string list;
    for (const char* a : allowed)
      list += std::string(list.empty() ? "" : ", ") + "\"" + a + "\"";
    bad(key, "one of " + list);
  }
  void money(const char* key, Nano& out) {
    if (!present(key)) return;
    const Json& v = doc_[key];
    // A dollar amount is accepted only as a string passed to parse_usd; a JSON number is rejected.
    const auto amount = v.is_string() ? parse_usd(v.get<std::string>()) : std::nullopt;
    if (!amount) return bad(key, "a dollar amount written as a text such as \"0.0125\"");
    out = *amount;
  }
  void array(const char* key, Json& out) {
    if (!present(key)) return;
    if (!doc_[key].is_array()) return bad(key, "a list");
    out = doc_[key];
  }

  void bad(const std::string& key, const std::string& expected) {
    // Only the first error is kept.
    if (error_.empty()) error_ = "simulation.json: " + key + " must be " + expected;
  }

 private:
  // A member that is absent or null keeps its default.
  bool present(const char* key) const { return ok() && doc_.contains(key) && !doc_[key].is_null(); }
  // std::to_string prints six decimals, and trailing zeros and a bare point are stripped. For
  // example, 86400.000000 becomes "86400" and 0.010000 becomes "0.01".
  static std::string trim(double v) {
    std::string s = std::to_string(v);
    while (!s.empty() && s.back() == '0')
      s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
  }

  const Json& doc_;
  std::string error_;
};

constexpr double kDay = 86400;
// 366 days, so a leap year fits within the range.
constexpr double kYear = 366 * kDay;

}  // namespace

shared::Result<Scenario> parse_scenario(const Json& doc) {
  if (!doc.is_object()) return fail("simulation.json must hold a JSON object");
  Scenario s;
  Reader r(doc);
  r.number("signin_delay_s", s.signin_delay_s, 0, kDay);
  r.text("signin_error", s.signin_error);
  r.text("signin_error_message", s.signin_error_message);
  r.number("enroll_delay_s", s.enroll_delay_s, 0, kDay);
  r.text("enroll_blocked", s.enroll_blocked);
  r.text("enroll_blocked_message", s.enroll_blocked_message);
  r.text("enroll_error", s.enroll_error);
  r.text("enroll_error_message", s.enroll_error_message);
  r.whole("enroll_fail_times", s.enroll_fail_times, 0, 1e9);
  r.array("replace_candidates", s.replace_candidates);
  // Candidates are checked only when the earlier reads passed. The first bad index is reported.
  if (r.ok()) {
    for (std::size_t i = 0; i < s.replace_candidates.size(); ++i) {
      const Json& c = s.replace_candidates[i];
      if (!c.is_object() || !c.contains("device_id") || !c["device_id"].is_string() ||
          c["device_id"].get<std::string>().empty()) {
        r.bad("replace_candidates[" + std::to_string(i) + "]",
              "an object with a non-empty text device_id");
        break;
      }
    }
  }
  r.flag("offline", s.offline);
  r.number("offline_for_s", s.offline_for_s, 0, kYear);
  r.number("reconnect_in_s", s.reconnect_in_s, 1, kDay);
  r.text("last_error", s.last_error);
  r.flag("update_required", s.update_required);
  r.flag("revoked", s.revoked);
  r.flag("auth_failed", s.auth_failed);
  r.one_of("paused_by", s.paused_by, {"user", "morvant"});
  r.flag("recovery_in_progress", s.recovery_in_progress);
  r.flag("reverify_required", s.reverify_required);
  r.text("recovery_code", s.recovery_code);
  r.number("clock_offset_s", s.clock_offset_s, -kYear, kYear);
  r.number("job_seconds", s.job_seconds, 1, kDay);
  r.number("benchmark_seconds", s.benchmark_seconds, 1, kDay);
  r.number("benchmark_receipt_s", s.benchmark_receipt_s, 0, kDay);
  r.whole("user_idle_s", s.user_idle_s, 0, 1e12);
  r.flag("fullscreen", s.fullscreen);
  r.flag("on_battery", s.on_battery);
  r.whole("battery_pct", s.battery_pct, 0, 100);
  r.number("temperature_c", s.temperature_c, -100, 200);
  r.text("key_storage", s.key_storage);
  r.text("trust_ceiling", s.trust_ceiling);
  r.money("job_reward_usd", s.job_reward);
  r.number("multiplier", s.multiplier, 0, 100);
  r.text("multiplier_end", s.multiplier_end);
  r.whole("probation_days", s.probation_days, 0, 3650);
  // Balances are read by hand. An absent key keeps its default, a key outside the six listed is
  // ignored, and the first bad amount ends the loop.
  if (r.ok() && doc.contains("balances") && !doc["balances"].is_null()) {
    const Json& b = doc["balances"];
    if (!b.is_object()) {
      r.bad("balances", "an object of dollar amounts");
    } else {
      for (const char* key :
           {"pending", "in_escrow", "in_review", "releasable", "sent", "clawed_back"}) {
        if (!b.contains(key)) continue;
        const auto amount =
            b[key].is_string() ? parse_usd(b[key].get<std::string>()) : std::nullopt;
        if (!amount) {
          r.bad(std::string("balances.") + key,
                "a dollar amount written as a text such as \"1.5\"");
          break;
        }
        s.balances[key] = *amount;
      }
    }
  }
  if (r.ok() && doc.contains("wallets") && !doc["wallets"].is_null()) {
    if (!doc["wallets"].is_array()) {
      r.bad("wallets", "a list of payout accounts");
    } else {
      s.wallets = doc["wallets"];
    }
  }
  // The lower bound of 0.01 keeps these intervals above zero.
  r.number("checkpoint_every_s", s.checkpoint_every_s, 0.01, kDay);
  r.number("self_check_every_s", s.self_check_every_s, 0.01, kDay);
  r.array("alerts", s.alerts);
  if (r.ok()) {
    for (const Json& a : s.alerts) {
      if (!a.is_string()) {
        r.bad("alerts", "a list of texts");
        break;
      }
    }
  }
  if (!r.ok()) return fail(r.error());
  return s;
}

shared::Result<Scenario> load_scenario(const std::string& path) {
  auto info = platform::file_info(path);
  // A lookup that succeeds and finds no file gives the defaults. If the lookup itself fails, the
  // read below reports the problem.
  if (info && !info.value()) return Scenario{};
  // Never waited for: a FIFO or a link in its place is reported, and the defaults used.
  auto text = platform::read_own_file(path, kMaxScenarioFileBytes);
  if (!text) return fail("simulation.json: " + text.error().text);
  auto doc = shared::parse_json(text.value(), kMaxInputDepth);
  if (!doc) return fail("simulation.json: " + doc.error().text);
  return parse_scenario(doc.value());
}

}  // namespace brenvo::agent
