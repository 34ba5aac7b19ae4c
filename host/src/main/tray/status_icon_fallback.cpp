#include "main/tray/status_icon_fallback.hpp"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>
#endif

#include <functional>
#include <memory>
#include <optional>

#include "main/tray/icon_pixmap.hpp"
#include "main/tray/tray_events.hpp"

// GtkStatusIcon is deprecated in GTK 3 yet is the only road to an XEmbed system tray.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace brenvo::main {

struct StatusIconFallback::Gtk {
  GtkStatusIcon* icon = nullptr;
  GtkWidget* menu = nullptr;
  std::vector<std::pair<std::string, GtkWidget*>> items;
  bool menu_on_left_click = false;
  std::function<void(const TrayIconEvent&)> on_icon_event;
  std::function<void(const std::string&)> on_menu_event;
  std::function<void()> on_embedded;
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);

  void show_menu(GdkEvent* trigger) { gtk_menu_popup_at_pointer(GTK_MENU(menu), trigger); }

  // Runs a handler once GTK has finished with the event, so that the handler may even
  // destroy the tray; nothing runs once the icon is gone.
  void later(std::function<void()> handler) {
    struct Job {
      std::weak_ptr<bool> alive;
      std::function<void()> handler;
    };
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* job = static_cast<Job*>(data);
          if (!job->alive.expired()) job->handler();
          return G_SOURCE_REMOVE;
        },
        new Job{alive, std::move(handler)}, [](gpointer data) { delete static_cast<Job*>(data); });
  }
};

namespace {

template <class F>
GCallback callback(F f) {
  return reinterpret_cast<GCallback>(f);
}

gboolean on_button(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
  auto* gtk = static_cast<StatusIconFallback::Gtk*>(data);
  ButtonAction action = ButtonAction::press;
  if (event->type == GDK_2BUTTON_PRESS) {
    action = ButtonAction::double_press;
  } else if (event->type == GDK_BUTTON_RELEASE) {
    action = ButtonAction::release;
  } else if (event->type != GDK_BUTTON_PRESS) {
    return TRUE;  // a triple click adds nothing
  }
  std::optional<TrayIconEvent> tray_event = event_for_button(action, event->button);
  if (!tray_event) return FALSE;
  // Handled here, so GTK's own activate and popup-menu on the press do not follow.
  if (gtk->on_icon_event) gtk->later([gtk, e = *tray_event] { gtk->on_icon_event(e); });
  if (opens_menu(*tray_event, gtk->menu_on_left_click)) {
    gtk->show_menu(reinterpret_cast<GdkEvent*>(event));
  }
  return TRUE;
}

// The keyboard's menu request; mouse buttons never get here.
void on_popup_menu(GtkStatusIcon*, guint, guint, gpointer data) {
  static_cast<StatusIconFallback::Gtk*>(data)->show_menu(nullptr);
}

void on_item_activate(GtkMenuItem* item, gpointer data) {
  auto* gtk = static_cast<StatusIconFallback::Gtk*>(data);
  for (const auto& [id, widget] : gtk->items) {
    if (widget == GTK_WIDGET(item)) {
      if (gtk->on_menu_event) gtk->later([gtk, chosen = id] { gtk->on_menu_event(chosen); });
      return;
    }
  }
}

// The name trays sort and list the icon by: the class of its X11 window, set on the window
// that already exists.
void set_class_name(GtkStatusIcon* icon, const std::string& name) {
#ifdef GDK_WINDOWING_X11
  GdkDisplay* display = gdk_display_get_default();
  const guint32 window = gtk_status_icon_get_x11_window_id(icon);
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display) || window == 0) return;
  std::string text = name;
  XClassHint hint{text.data(), text.data()};
  XSetClassHint(gdk_x11_display_get_xdisplay(display), window, &hint);
#else
  static_cast<void>(icon);
  static_cast<void>(name);
#endif
}

void on_embedded_notify(GtkStatusIcon*, GParamSpec*, gpointer data) {
  auto* gtk = static_cast<StatusIconFallback::Gtk*>(data);
  if (gtk->on_embedded) gtk->later([gtk] { gtk->on_embedded(); });
}

}  // namespace

StatusIconFallback::StatusIconFallback(const TrayIconSettings& settings)
    : gtk_(std::make_unique<Gtk>()) {
  gtk_->menu_on_left_click = settings.menu_on_left_click;
  gtk_->on_icon_event = settings.on_icon_event;
  gtk_->on_menu_event = settings.on_menu_event;

  gtk_->menu = gtk_menu_new();
  g_object_ref_sink(gtk_->menu);
  set_right_to_left(settings.right_to_left);
  for (const TrayMenuEntry& entry : settings.menu) {
    GtkWidget* widget = nullptr;
    if (entry.id.empty()) {
      widget = gtk_separator_menu_item_new();
    } else {
      // A plain label: "_" is shown as it is, not taken as a mnemonic.
      widget = gtk_menu_item_new_with_label(entry.text.c_str());
      g_signal_connect(widget, "activate", callback(&on_item_activate), gtk_.get());
      gtk_->items.emplace_back(entry.id, widget);
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(gtk_->menu), widget);
  }
  gtk_widget_show_all(gtk_->menu);

  // Made shown, and named without gtk_status_icon_set_name: GTK shows every new status
  // icon at once, so one made hidden is shown and withdrawn again, and set_name hides,
  // unrealizes and shows a realized icon again. Either way the X11 tray goes on to dock
  // and map a window that GTK has since withdrawn, and GDK, seeing a map it did not ask
  // for, fails its "gdk_window_thaw_toplevel_updates" assertion.
  gtk_->icon = gtk_status_icon_new();
  if (is_complete_image(settings.image)) {
    GBytes* bytes = g_bytes_new(settings.image.rgba.data(), settings.image.rgba.size());
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, settings.image.width,
                                  settings.image.height, settings.image.width * 4);
    gtk_status_icon_set_from_pixbuf(gtk_->icon, pixbuf);
    g_object_unref(pixbuf);
    g_bytes_unref(bytes);
  }
  set_class_name(gtk_->icon, settings.id);
  gtk_status_icon_set_title(gtk_->icon, settings.tooltip.c_str());
  gtk_status_icon_set_tooltip_text(gtk_->icon, settings.tooltip.c_str());
  g_signal_connect(gtk_->icon, "button-press-event", callback(&on_button), gtk_.get());
  g_signal_connect(gtk_->icon, "button-release-event", callback(&on_button), gtk_.get());
  g_signal_connect(gtk_->icon, "popup-menu", callback(&on_popup_menu), gtk_.get());
  g_signal_connect(gtk_->icon, "notify::embedded", callback(&on_embedded_notify), gtk_.get());
}

StatusIconFallback::~StatusIconFallback() {
  g_signal_handlers_disconnect_by_data(gtk_->icon, gtk_.get());
  g_object_unref(gtk_->icon);
  for (const auto& entry : gtk_->items) {
    g_signal_handlers_disconnect_by_data(entry.second, gtk_.get());
  }
  gtk_widget_destroy(gtk_->menu);
  g_object_unref(gtk_->menu);
}

void StatusIconFallback::set_visible(bool visible) {
  gtk_status_icon_set_visible(gtk_->icon, visible ? TRUE : FALSE);
}

bool StatusIconFallback::embedded() const {
  return gtk_status_icon_is_embedded(gtk_->icon) != FALSE;
}

void StatusIconFallback::on_embedded_changed(std::function<void()> changed) {
  gtk_->on_embedded = std::move(changed);
}

bool StatusIconFallback::tray_present() {
#ifdef GDK_WINDOWING_X11
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return false;
  Display* x = gdk_x11_display_get_xdisplay(display);
  const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(XDefaultScreen(x));
  return XGetSelectionOwner(x, gdk_x11_get_xatom_by_name_for_display(display, selection.c_str())) !=
         None;
#else
  return false;
#endif
}

bool StatusIconFallback::set_item_text(const std::string& item_id, const std::string& text) {
  for (const auto& [id, widget] : gtk_->items) {
    if (id == item_id) {
      gtk_menu_item_set_label(GTK_MENU_ITEM(widget), text.c_str());
      return true;
    }
  }
  return false;
}

void StatusIconFallback::set_right_to_left(bool right_to_left) {
  gtk_widget_set_direction(gtk_->menu, right_to_left ? GTK_TEXT_DIR_RTL : GTK_TEXT_DIR_LTR);
}

void StatusIconFallback::set_tooltip(const std::string& text) {
  gtk_status_icon_set_title(gtk_->icon, text.c_str());
  gtk_status_icon_set_tooltip_text(gtk_->icon, text.c_str());
}

}  // namespace brenvo::main

G_GNUC_END_IGNORE_DEPRECATIONS
