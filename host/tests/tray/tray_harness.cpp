// A program with one tray icon of fixed settings, for the bus tests: it prints what the
// icon's handlers receive, one line each, and takes commands on its standard input:
//   text <item id> <text>   set_item_text, answered "text <item id> true|false"
//   tooltip <text>          set_tooltip, answered "tooltip true|false"
//   quit                    (or the end of the input) ends the program
//   ping                    answered "pong"
// With "--exit-on <item id>" choosing that item ends the process at once from the handler;
// with "--drop-on <item id>" the handler destroys the tray icon and the program goes on.
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "main/tray/tray_icon.hpp"

namespace {

using namespace brenvo::main;

const char* button_name(TrayButton b) {
  switch (b) {
    case TrayButton::left:
      return "left";
    case TrayButton::right:
      return "right";
    case TrayButton::middle:
      return "middle";
    case TrayButton::none:
      break;
  }
  return "none";
}

const char* state_name(TrayButtonState s) {
  switch (s) {
    case TrayButtonState::down:
      return "down";
    case TrayButtonState::up:
      return "up";
    case TrayButtonState::none:
      break;
  }
  return "none";
}

const char* kind_name(TrayEventKind k) {
  switch (k) {
    case TrayEventKind::click:
      return "click";
    case TrayEventKind::double_click:
      return "double_click";
    case TrayEventKind::enter:
      return "enter";
    case TrayEventKind::move:
      return "move";
    case TrayEventKind::leave:
      return "leave";
  }
  return "?";
}

void say(const std::string& line) {
  std::cout << line << std::endl;  // a pipe: every line at once
}

// A 3 × 2 image whose every byte differs, so that a swapped channel shows.
brenvo::config::DefaultWindowIcon test_image() {
  brenvo::config::DefaultWindowIcon image{3, 2, {}};
  for (int i = 0; i < 3 * 2 * 4; ++i)
    image.rgba.push_back(static_cast<std::uint8_t>(10 + i));
  return image;
}

struct Harness {
  std::unique_ptr<TrayIcon> tray;
  std::string pending;
};

void run_command(Harness& h, const std::string& line) {
  const auto space = line.find(' ');
  const std::string word = line.substr(0, space);
  const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
  if (word == "quit") {
    gtk_main_quit();
  } else if (word == "ping") {
    say("pong");
  } else if (!h.tray) {
    say("no tray");
  } else if (word == "text") {
    const auto gap = rest.find(' ');
    const std::string id = rest.substr(0, gap);
    const std::string text = gap == std::string::npos ? "" : rest.substr(gap + 1);
    say("text " + id + (h.tray->set_item_text(id, text) ? " true" : " false"));
  } else if (word == "tooltip") {
    say(std::string("tooltip ") + (h.tray->set_tooltip(rest) ? "true" : "false"));
  } else {
    say("unknown command " + word);
  }
}

gboolean on_input(GIOChannel* channel, GIOCondition, gpointer data) {
  auto& h = *static_cast<Harness*>(data);
  gchar* line = nullptr;
  gsize length = 0;
  GIOStatus status = g_io_channel_read_line(channel, &line, &length, nullptr, nullptr);
  if (status == G_IO_STATUS_NORMAL && line != nullptr) {
    std::string text(line, length);
    g_free(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
      text.pop_back();
    run_command(h, text);
    return TRUE;
  }
  g_free(line);
  if (status == G_IO_STATUS_AGAIN) return TRUE;
  gtk_main_quit();
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  std::string exit_on;
  std::string drop_on;
  if (argc == 3 && std::string(argv[1]) == "--exit-on") exit_on = argv[2];
  if (argc == 3 && std::string(argv[1]) == "--drop-on") drop_on = argv[2];
  Harness h;
  TrayIconSettings settings;
  settings.id = "brenvocompute";
  settings.image = test_image();
  settings.tooltip = "Brenvo Compute";
  settings.menu = {{"open", "Open Brenvo Compute"},
                   {"pause", "Pause for 1 hour"},
                   {"resume", "Resume"},
                   {"", ""},
                   {"quit", "Close the Brenvo Compute window"}};
  settings.on_icon_event = [](const TrayIconEvent& e) {
    say(std::string("icon ") + kind_name(e.kind) + " " + button_name(e.button) + " " +
        state_name(e.state));
  };
  settings.on_menu_event = [exit_on, drop_on, &h](const std::string& id) {
    say("menu " + id);
    if (id == exit_on) std::exit(0);
    if (id == drop_on) {
      h.tray.reset();
      say("dropped");
    }
  };
  settings.on_backend_changed = [](TrayBackend b) {
    say(b == TrayBackend::status_notifier ? "backend status_notifier" : "backend status_icon");
  };
  brenvo::shared::Result<std::unique_ptr<TrayIcon>> built = TrayIcon::build(std::move(settings));
  if (!built) {
    say("build failed: " + built.error().text);
    return 1;
  }
  h.tray = std::move(built).value();
  say("ready " + std::to_string(::getpid()));

  GIOChannel* input = g_io_channel_unix_new(0);
  g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), &on_input, &h);
  gtk_main();
  h.tray.reset();
  g_io_channel_unref(input);
  say("bye");
  return 0;
}
