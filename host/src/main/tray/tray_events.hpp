#pragma once
// What the two roads of the tray report, as the program's tray icon events.
#include <optional>
#include <string_view>

#include "main/tray/tray_icon.hpp"

namespace brenvo::main {

// A StatusNotifierItem method call from the host. The host reports a finished click, so each
// is a release: Activate the left button, SecondaryActivate the middle one, ContextMenu the
// right one. Other methods (Scroll) give no event.
std::optional<TrayIconEvent> event_for_item_call(std::string_view method);

// A pointer button on the GtkStatusIcon, as GDK reports it.
enum class ButtonAction { press, double_press, release };
// Buttons 1, 2 and 3 are left, middle and right; any other button gives no event.
std::optional<TrayIconEvent> event_for_button(ButtonAction action, unsigned button);

// Whether the fallback opens its own menu for this event: on the right button's release, and
// on the left one's when the settings ask for that.
bool opens_menu(const TrayIconEvent& event, bool menu_on_left_click);

}  // namespace brenvo::main
