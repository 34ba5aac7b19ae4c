// A small X11 system tray for the fallback's tests: it takes the tray selection, embeds the
// icon that asks to dock (XEmbed), shows and hides it as the icon's XEmbed info says, and
// plays pointer buttons and keys on it through XTest. It reads commands on its standard input:
//   click <button>   press and release at the icon's centre
//   double <button>  two such clicks in one go
//   key <keysym>     press and release a key, such as Down or Return
//   quit
// and prints "ready", "docked", "undocked", and "popup <window type>" for each menu or other
// override-redirect window that is mapped, with "popup-hidden" when it goes.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <poll.h>
#include <unistd.h>

#include <iostream>
#include <set>
#include <sstream>
#include <string>

namespace {

// The opcode of SYSTEM_TRAY_REQUEST_DOCK, the XEmbed message XEMBED_EMBEDDED_NOTIFY, and the
// XEMBED_MAPPED bit in the flags of _XEMBED_INFO.
constexpr long kRequestDock = 0;
constexpr long kEmbeddedNotify = 0;
constexpr unsigned long kXembedMapped = 1;

// State shared by the event handler and the commands: the one docked icon (0 when none), whether
// it is shown, and the override-redirect windows seen mapped on the root.
struct Tray {
  Display* dpy = nullptr;
  Window root = 0;
  Window tray = 0;
  Window icon = 0;
  bool icon_mapped = false;
  std::set<Window> popups;
  Atom opcode = 0;
  Atom xembed = 0;
  Atom xembed_info = 0;
  Atom window_type = 0;
};

// std::endl flushes, so a test reading the pipe sees each line at once.
void say(const std::string& line) {
  std::cout << line << std::endl;
}

// Windows of other programs come and go while requests about them are on their way.
int ignore_errors(Display*, XErrorEvent*) {
  // Replacing Xlib's default handler keeps an error about a window that has already gone from
  // ending the program.
  return 0;
}

// The icon's wish to be shown, from its _XEMBED_INFO; an icon without one is shown.
bool wants_map(Tray& t) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  bool mapped = true;
  // The property holds version then flags; Xlib hands format-32 data back as longs, so the second
  // one is the flags word. A missing or short property leaves mapped true.
  if (XGetWindowProperty(t.dpy, t.icon, t.xembed_info, 0, 2, False, AnyPropertyType, &type, &format,
                         &count, &after, &data) == Success &&
      data != nullptr && format == 32 && count >= 2) {
    mapped = (reinterpret_cast<unsigned long*>(data)[1] & kXembedMapped) != 0;
  }
  if (data != nullptr) XFree(data);
  return mapped;
}

void follow_info(Tray& t) {
  if (t.icon == 0) return;
  if (wants_map(t)) {
    XMapRaised(t.dpy, t.icon);
  } else {
    XUnmapWindow(t.dpy, t.icon);
  }
}

void dock(Tray& t, Window icon) {
  t.icon = icon;
  t.icon_mapped = false;
  // Watching the icon's structure and properties brings its map, unmap and destroy notices and the
  // _XEMBED_INFO changes that handle follows.
  XSelectInput(t.dpy, icon, StructureNotifyMask | PropertyChangeMask);
  XReparentWindow(t.dpy, icon, t.tray, 0, 0);
  XResizeWindow(t.dpy, icon, 32, 32);
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = icon;
  ev.xclient.message_type = t.xembed;
  ev.xclient.format = 32;
  // An XEmbed message holds time, message, detail, then two data words: l[3] carries the embedder,
  // here the tray window, and l[4], the version, stays 0.
  ev.xclient.data.l[0] = CurrentTime;
  ev.xclient.data.l[1] = kEmbeddedNotify;
  ev.xclient.data.l[3] = static_cast<long>(t.tray);
  XSendEvent(t.dpy, icon, False, NoEventMask, &ev);
  // The icon is shown only after the embedding notice, and only if its info asks for it.
  follow_info(t);
}

std::string type_of(Tray& t, Window w) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::string name = "none";
  if (XGetWindowProperty(t.dpy, w, t.window_type, 0, 1, False, XA_ATOM, &type, &format, &count,
                         &after, &data) == Success &&
      data != nullptr && count == 1) {
    // The window type prints as its atom's name; a window without the property prints "none".
    char* text = XGetAtomName(t.dpy, reinterpret_cast<Atom*>(data)[0]);
    if (text != nullptr) {
      name = text;
      XFree(text);
    }
  }
  if (data != nullptr) XFree(data);
  return name;
}

void handle(Tray& t, XEvent& ev) {
  switch (ev.type) {
    case ClientMessage:
      // A dock request carries the icon's window in data.l[2].
      if (ev.xclient.message_type == t.opcode && ev.xclient.data.l[1] == kRequestDock) {
        dock(t, static_cast<Window>(ev.xclient.data.l[2]));
      }
      break;
    case PropertyNotify:
      if (ev.xproperty.window == t.icon && ev.xproperty.atom == t.xembed_info) follow_info(t);
      break;
    case MapNotify:
      // The icon's map can arrive twice, through the tray's SubstructureNotify and the icon's own
      // StructureNotify; icon_mapped makes "docked" print once.
      if (ev.xmap.window == t.icon && !t.icon_mapped) {
        t.icon_mapped = true;
        say("docked");
      } else if (ev.xmap.event == t.root && ev.xmap.override_redirect) {
        t.popups.insert(ev.xmap.window);
        say("popup " + type_of(t, ev.xmap.window));
      }
      break;
    case UnmapNotify:
      if (ev.xunmap.window == t.icon && t.icon_mapped) {
        t.icon_mapped = false;
        say("undocked");
      } else if (ev.xunmap.event == t.root && t.popups.erase(ev.xunmap.window) != 0) {
        say("popup-hidden");
      }
      break;
    case DestroyNotify:
      // A destroyed icon prints "undocked" only if it was shown, and clearing icon lets a later
      // dock request start over.
      if (ev.xdestroywindow.window == t.icon) {
        if (t.icon_mapped) say("undocked");
        t.icon = 0;
        t.icon_mapped = false;
      }
      break;
    default:
      break;
  }
}

void click(Tray& t, unsigned button, int times) {
  if (t.icon == 0) return say("no icon");
  XWindowAttributes attrs{};
  XGetWindowAttributes(t.dpy, t.icon, &attrs);
  int x = 0;
  int y = 0;
  Window child = 0;
  // The icon's centre is turned into root coordinates, because XTest motion places the pointer on
  // the screen as a whole.
  XTranslateCoordinates(t.dpy, t.icon, t.root, attrs.width / 2, attrs.height / 2, &x, &y, &child);
  XTestFakeMotionEvent(t.dpy, DefaultScreen(t.dpy), x, y, 0);
  for (int i = 0; i < times; ++i) {
    // Each click is a press then a release; with times 2 the two clicks follow without pause, so
    // they form a double click.
    XTestFakeButtonEvent(t.dpy, button, True, 0);
    XTestFakeButtonEvent(t.dpy, button, False, 0);
  }
  // XTest requests sit in Xlib's buffer until flushed.
  XFlush(t.dpy);
}

bool command(Tray& t, const std::string& line) {
  std::istringstream in(line);
  std::string word;
  std::string arg;
  in >> word >> arg;
  if (word == "quit") return false;
  if (word == "click" || word == "double") {
    click(t, static_cast<unsigned>(std::stoul(arg)), word == "double" ? 2 : 1);
  } else if (word == "key") {
    // The keysym is looked up by name, such as "Down", then mapped to a keycode of the current
    // keyboard.
    KeyCode code = XKeysymToKeycode(t.dpy, XStringToKeysym(arg.c_str()));
    XTestFakeKeyEvent(t.dpy, code, True, 0);
    XTestFakeKeyEvent(t.dpy, code, False, 0);
    XFlush(t.dpy);
  } else {
    say("unknown command " + word);
  }
  return true;
}

}  // namespace

int main() {
  Tray t;
  t.dpy = XOpenDisplay(nullptr);
  if (t.dpy == nullptr) {
    say("no display");
    return 1;
  }
  XSetErrorHandler(&ignore_errors);
  const int screen = DefaultScreen(t.dpy);
  t.root = RootWindow(t.dpy, screen);
  t.opcode = XInternAtom(t.dpy, "_NET_SYSTEM_TRAY_OPCODE", False);
  t.xembed = XInternAtom(t.dpy, "_XEMBED", False);
  t.xembed_info = XInternAtom(t.dpy, "_XEMBED_INFO", False);
  t.window_type = XInternAtom(t.dpy, "_NET_WM_WINDOW_TYPE", False);
  const std::string selection_name = "_NET_SYSTEM_TRAY_S" + std::to_string(screen);
  const Atom selection = XInternAtom(t.dpy, selection_name.c_str(), False);

  // Watching the root's children is how override-redirect popups of the icon's program are seen.
  XSelectInput(t.dpy, t.root, SubstructureNotifyMask);
  t.tray = XCreateSimpleWindow(t.dpy, t.root, 0, 0, 32, 32, 0, 0, 0);
  XSelectInput(t.dpy, t.tray, SubstructureNotifyMask);
  XMapWindow(t.dpy, t.tray);
  XSetSelectionOwner(t.dpy, selection, t.tray, CurrentTime);
  // Checking the owner afterwards is how a selection already held by another tray shows.
  if (XGetSelectionOwner(t.dpy, selection) != t.tray) {
    say("the tray selection is taken");
    return 1;
  }
  XEvent manager{};
  manager.xclient.type = ClientMessage;
  manager.xclient.window = t.root;
  manager.xclient.message_type = XInternAtom(t.dpy, "MANAGER", False);
  manager.xclient.format = 32;
  manager.xclient.data.l[0] = CurrentTime;
  manager.xclient.data.l[1] = static_cast<long>(selection);
  manager.xclient.data.l[2] = static_cast<long>(t.tray);
  // The MANAGER message on the root tells icons waiting for a tray that this window now holds the
  // selection.
  XSendEvent(t.dpy, t.root, False, StructureNotifyMask, &manager);
  // The sync lets the selection and the announcement reach the server before "ready" tells the
  // test to go on.
  XSync(t.dpy, False);
  say("ready");

  std::string pending;
  for (;;) {
    // Xlib may already hold events in its queue, where poll on the socket would not see them, so
    // the queue is emptied before each wait.
    while (XPending(t.dpy) > 0) {
      XEvent ev;
      XNextEvent(t.dpy, &ev);
      handle(t, ev);
    }
    pollfd fds[2] = {{ConnectionNumber(t.dpy), POLLIN, 0}, {0, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if ((fds[1].revents & (POLLIN | POLLHUP)) != 0) {
      char buf[256];
      const ssize_t n = read(0, buf, sizeof buf);
      // End of input or a read error ends the program as quit does.
      if (n <= 0) break;
      pending.append(buf, static_cast<std::size_t>(n));
      std::size_t end = 0;
      // Input may arrive in pieces; only complete lines run, and the rest waits in pending for the
      // next read.
      while ((end = pending.find('\n')) != std::string::npos) {
        const std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        if (!command(t, line)) {
          XCloseDisplay(t.dpy);
          return 0;
        }
      }
    }
  }
  XCloseDisplay(t.dpy);
  return 0;
}
