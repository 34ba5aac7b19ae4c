/*
 * Routes a page call by its exact name. Some commands are computed and answered here, on the
 * calling thread. `core`, `ensure_core` and `open_link` start tasks that answer later, and the two
 * update commands hand the responder to the services. Argument errors come back as failed answers
 * through the same responder. An unknown name returns false and leaves the responder unanswered.
 */
#include "commands/dispatcher.hpp"

#include <array>
#include <string_view>

#include "commands/arguments.hpp"
#include "commands/build_info.hpp"
#include "commands/task_commands.hpp"
#include "i18n/locales.hpp"
#include "i18n/messages.hpp"

namespace brenvo::commands {
namespace {

Answer run_i18n_messages(const Json& args) {
  auto locale = read_string(args, "i18n_messages", "locale");
  if (!locale) return locale.error();
  // The index goes into `locale_table` without a bounds check, so `resolve_locale` must give a
  // valid index for any text it is handed.
  const std::size_t index = i18n::resolve_locale(locale.value());
  return Json(std::string(i18n::locale_table()[index].ui_messages_json));
}

Answer run_set_locale(const Json& args, HostServices& services) {
  auto locale = read_string(args, "set_locale", "locale");
  if (!locale) return locale.error();
  const std::size_t index = i18n::resolve_locale(locale.value());
  // The locale is set before the tray is relabelled, so the `i18n::t` lookups below read the newly
  // chosen language.
  i18n::set_current_locale(index);
  // Without a tray (before the shell builds it, or in tools and tests) only the locale changes;
  // the answer is the same.
  if (services.tray != nullptr) {
    static constexpr std::array<std::pair<TrayItem, std::string_view>, 4> kItems{{
        {TrayItem::open, "tray.open"},
        {TrayItem::pause, "tray.pause"},
        {TrayItem::resume, "tray.resume"},
        {TrayItem::quit, "tray.quit"},
    }};
    for (const auto& [item, id] : kItems) {
      // A failed relabelling leaves the old text; the others are still set.
      static_cast<void>(services.tray->set_item_text(item, i18n::t(id)));
    }
    static_cast<void>(services.tray->set_tooltip(i18n::t("tray.tooltip")));
    static_cast<void>(services.tray->set_right_to_left(i18n::is_right_to_left(index)));
  }
  // Answers the resolved locale code, not the text that was sent, so the page learns which locale
  // is actually in use.
  return Json(std::string(i18n::locale_table()[index].locale_code));
}

Answer run_autostart_get(HostServices& services) {
  auto enabled = services.autostart->is_enabled();
  if (!enabled) return enabled.error();
  return Json(enabled.value());
}

Answer run_autostart_set(const Json& args, HostServices& services) {
  auto enabled = read_bool(args, "autostart_set", "enabled");
  if (!enabled) return enabled.error();
  // The change's own result is used only for its error; on success the state is read back, so the
  // answer is what is in effect afterwards.
  auto changed = enabled.value() ? services.autostart->enable() : services.autostart->disable();
  if (!changed) return changed.error();
  return run_autostart_get(services);
}

}  // namespace

bool handle_invoke(CommandCall call, HostServices& services) {
  const std::string_view name = call.name;
  if (name == "build_info") {
    call.responder.answer(build_info_value());
  } else if (name == "i18n_messages") {
    call.responder.answer(run_i18n_messages(call.args));
  } else if (name == "set_locale") {
    call.responder.answer(run_set_locale(call.args, services));
  } else if (name == "autostart_get") {
    call.responder.answer(run_autostart_get(services));
  } else if (name == "autostart_set") {
    call.responder.answer(run_autostart_set(call.args, services));
  } else if (name == "core") {
    start_core(std::move(call));
  } else if (name == "ensure_core") {
    start_ensure_core(std::move(call));
  } else if (name == "open_link") {
    start_open_link(std::move(call), services.open_uri);
  } else if (name == "check_update") {
    services.check_update(std::move(call.responder));
  } else if (name == "install_update") {
    services.install_update(std::move(call.responder));
  } else if (name == "update_report") {
    // Without an `update_report` service the page gets null, the same answer as when there is
    // nothing to tell.
    call.responder.answer(services.update_report ? services.update_report() : Json(nullptr));
  } else {
    return false;
  }
  return true;
}

}  // namespace brenvo::commands
