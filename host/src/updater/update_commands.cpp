/*
 * Runs the two updater commands: each first refuses copies that do not update themselves, then
 * builds an Updater per trusted key through make_updater, checks the manifest, vets the found
 * update with verify_update_signature and, for install, downloads and starts the installer. The
 * blocking forms wrap known failure causes in a user sentence through explained; the task forms
 * hand the blocking work to a thread of its own. A process-wide atomic flag, held through
 * InstallationClaim, lets only one installation run at a time.
 */
#include "updater/update_commands.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <string_view>

#include "i18n/messages.hpp"
#include "runtime/own_thread.hpp"
#include "shared/json.hpp"
#include "updater/trust_policy.hpp"
#include "url/url.hpp"

namespace brenvo::updater {
namespace {

using shared::fail;
using shared::Json;
using shared::Result;

// Copies the hooks, platform, work parent and limits from the context; the running version copied
// here is what Updater::check normalizes and compares with the manifest's.
UpdaterEnvironment environment_of(const UpdateContext& context) {
  UpdaterEnvironment environment;
  environment.running_version = context.running_version;
  environment.program_arguments = context.program_arguments;
  environment.cleanup = context.cleanup;
  environment.exit_program = context.exit_program;
  environment.platform = context.platform;
  environment.work_parent = context.work_parent;
  environment.trust.extra_ca_file = std::string(kExtraCaFile);
  environment.limits = context.limits;
  return environment;
}

Json channel_value(const UpdateContext& context) {
  // A context without a channel answers JSON null rather than leaving the key out.
  return context.channel ? Json(*context.channel) : Json(nullptr);
}

// Only the per-user archive install replaces itself; any other copy says who updates it,
// before any key is read or any address is asked.
Result<void> check_self_updating(const UpdateContext& context) {
  // Every kind named here either returns or breaks to notInstalled, so a value outside these cases
  // also ends at notInstalled.
  switch (context.install_kind) {
    case InstallKind::archive:
      return {};
    case InstallKind::deb:
      return fail(i18n::t("error.update.systemPackage"));
    case InstallKind::none:
      break;
  }
  return fail(i18n::t("error.update.notInstalled"));
}

// One installation at a time in this program: a second click while a package downloads must
// not fetch it again nor start a second installer beside the first.
std::atomic<bool> installation_under_way{false};

class InstallationClaim {
 public:
  // exchange returns the previous value: the first claimant sees false and holds; a concurrent
  // second sees true and holds nothing, so its destructor leaves the flag for the first to clear.
  InstallationClaim() : held_(!installation_under_way.exchange(true)) {}
  ~InstallationClaim() {
    if (held_) installation_under_way.store(false);
  }
  InstallationClaim(const InstallationClaim&) = delete;
  InstallationClaim& operator=(const InstallationClaim&) = delete;
  bool held() const { return held_; }

 private:
  bool held_;
};

// The causes that the user is told in a sentence of their own, before the technical text.
constexpr std::array<std::string_view, 9> kExplainedCauses = {
    "tooLarge", "otherKey", "rollback",     "noSpace", "unreachable",
    "stalled",  "server",   "badSignature", "damaged"};

shared::ErrorText explained(shared::ErrorText error) {
  // A cause outside the list keeps its technical text; one in it gets the sentence keyed
  // error.update.why.<cause> set before the detail, e.g. cause "noSpace" reads the why.noSpace
  // sentence, then the original text.
  if (std::find(kExplainedCauses.begin(), kExplainedCauses.end(), error.cause) ==
      kExplainedCauses.end()) {
    return error;
  }
  error.text =
      i18n::tv("error.update.withDetail",
               {{"sentence", i18n::t("error.update.why." + error.cause)}, {"detail", error.text}});
  return error;
}

}  // namespace

// The builder starts from the settings' endpoints; set_endpoints replaces them with the context's
// one endpoint and clears any error the settings' list left, and the key set here replaces the
// settings' key text.
Result<Updater> make_updater(const UpdateContext& context, const std::string& key) {
  auto endpoint = url::parse_url(context.endpoint);
  if (!endpoint)
    return fail(i18n::tv("error.update.endpoint", {{"detail", endpoint.error().text}}));
  UpdaterBuilder builder(context.settings, environment_of(context));
  builder.set_public_key(key);
  if (auto r = builder.set_endpoints({endpoint.value()}); !r) return r.error();
  builder.set_version_comparator(compare_release_version);
  return builder.build();
}

namespace {

// The commands' work with the technical text alone.
Result<Json> check_update_unexplained(const UpdateContext& context) {
  if (auto r = check_self_updating(context); !r) return r.error();
  const auto keys = split_trusted_keys(context.key_text);
  if (keys.empty()) return fail(i18n::t("error.update.noKey"));
  // The check uses the first key only; a package is bound to its key at installation.
  auto updater = make_updater(context, keys.front());
  if (!updater) return updater.error();
  // A failed check keeps its cause through with_cause, so explained can still pick the user's
  // sentence after the text is wrapped in checkFailed.
  auto found = updater.value().check();
  if (!found) {
    return shared::with_cause(
        found.error().cause,
        fail(i18n::tv("error.update.checkFailed", {{"detail", found.error().text}})));
  }

  Json answer = Json::object();
  answer["channel"] = channel_value(context);
  if (!found.value()) {
    answer["available"] = false;
    return answer;
  }
  const AvailableUpdate& update = *found.value();
  // An update is refused here, before it is ever reported as available, when the trust policy
  // finds it a rollback or its signature unreadable.
  if (auto verdict = verify_update_signature(update, context.build_time); !verdict) {
    return verdict.error();
  }
  answer["available"] = true;
  answer["notes"] = update.notes ? Json(*update.notes) : Json(nullptr);
  answer["version"] = update.announced_version;
  return answer;
}

Result<void> install_update_unexplained(const UpdateContext& context) {
  if (auto r = check_self_updating(context); !r) return r;
  // Taken after check_self_updating, so a system-package copy never holds the flag; the destructor
  // releases it on every return below.
  const InstallationClaim claim;
  if (!claim.held()) return fail(i18n::t("error.update.inProgress"));
  // With an empty key list the loop never runs and this noneAvailable text is the answer; after a
  // key whose install failed, a later key that finds no update returns that rejected failure
  // instead.
  shared::ErrorText last_error = fail(i18n::t("error.update.noneAvailable"));
  for (const std::string& key : split_trusted_keys(context.key_text)) {
    auto updater = make_updater(context, key);
    if (!updater) return updater.error();
    // A fresh check: what an earlier check_update found is not reused.
    auto found = updater.value().check();
    // A check or verdict failure ends the whole attempt; only a failed download_and_install moves
    // on to the next key.
    if (!found) return found.error();
    if (!found.value()) return last_error;
    const AvailableUpdate& update = *found.value();
    if (auto verdict = verify_update_signature(update, context.build_time); !verdict) {
      return verdict.error();
    }
    auto installed = updater.value().download_and_install(update);
    if (installed) return {};
    last_error = shared::with_cause(
        installed.error().cause,
        fail(i18n::tv("error.update.rejected", {{"detail", installed.error().text}})));
  }
  return last_error;
}

}  // namespace

Result<Json> check_update_blocking(const UpdateContext& context) {
  auto answer = check_update_unexplained(context);
  // Only failures pass through explained; a success keeps its JSON as built.
  if (!answer) return explained(answer.error());
  return answer;
}

Result<void> install_update_blocking(const UpdateContext& context) {
  auto installed = install_update_unexplained(context);
  if (!installed) return explained(installed.error());
  return installed;
}

asio::awaitable<Result<Json>> check_update(UpdateContext context) {
  // The context is moved into the lambda, so the thread owns its copy for as long as it runs.
  return runtime::run_on_own_thread<Result<Json>>(
      [context = std::move(context)] { return check_update_blocking(context); });
}

asio::awaitable<Result<void>> install_update(UpdateContext context) {
  return runtime::run_on_own_thread<Result<void>>(
      [context = std::move(context)] { return install_update_blocking(context); });
}

}  // namespace brenvo::updater
