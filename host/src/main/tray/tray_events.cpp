/*
 * Converts the host's StatusNotifierItem calls and GDK button actions into TrayIconEvent values,
 * and decides which of those events open the fallback's own menu.
 */
#include "main/tray/tray_events.hpp"

namespace brenvo::main {

std::optional<TrayIconEvent> event_for_item_call(std::string_view method) {
  // Starts as a click release with no button; each known method only fills in the button.
  TrayIconEvent event{TrayEventKind::click, TrayButton::none, TrayButtonState::up};
  if (method == "Activate") {
    event.button = TrayButton::left;
  } else if (method == "SecondaryActivate") {
    event.button = TrayButton::middle;
  } else if (method == "ContextMenu") {
    event.button = TrayButton::right;
  } else {
    return std::nullopt;
  }
  return event;
}

std::optional<TrayIconEvent> event_for_button(ButtonAction action, unsigned button) {
  // Only the kind is set here. The action switch then sets the state for each ButtonAction, so
  // double_press of button 3 gives a double_click of the right button in the down state.
  TrayIconEvent event{TrayEventKind::click};
  switch (button) {
    case 1:
      event.button = TrayButton::left;
      break;
    case 2:
      event.button = TrayButton::middle;
      break;
    case 3:
      event.button = TrayButton::right;
      break;
    default:
      return std::nullopt;
  }
  switch (action) {
    case ButtonAction::press:
      event.state = TrayButtonState::down;
      break;
    case ButtonAction::double_press:
      event.kind = TrayEventKind::double_click;
      event.state = TrayButtonState::down;
      break;
    case ButtonAction::release:
      event.state = TrayButtonState::up;
      break;
  }
  return event;
}

bool opens_menu(const TrayIconEvent& event, bool menu_on_left_click) {
  // Only a single click's release opens the menu. A press or any double click never does. A left
  // release with menu_on_left_click false also returns false.
  if (event.kind != TrayEventKind::click || event.state != TrayButtonState::up) return false;
  return event.button == TrayButton::right ||
         (menu_on_left_click && event.button == TrayButton::left);
}

}  // namespace brenvo::main
