// The hooks against a plain stand-in for the application: what shows the window, what the
// tray is made of, what its events do, and the relabelling through set_locale.
#include "app_hooks.hpp"

#include <gtest/gtest.h>

#include <map>

#include "commands/dispatcher.hpp"
#include "i18n/locales.hpp"
#include "tray_menu_state.hpp"

namespace brenvo::main {
namespace {

// Records each call's name in order and answers every call with the opposite of refuse, so a test
// sees which steps ran and can make every step report failure.
struct FakeWindow final : WindowHandle {
  std::string_view label() const override { return "main"; }
  bool show() override { return record("show"); }
  bool unminimize() override { return record("unminimize"); }
  bool set_focus() override { return record("focus"); }
  bool hide() override { return record("hide"); }
  bool record(const char* what) {
    calls.emplace_back(what);
    return !refuse;
  }
  std::vector<std::string> calls;
  bool refuse = false;
};

// Kept in the app rather than in the icon, so the labels stay readable after the icon object that
// writes them has been handed away.
struct TrayRecord {
  std::map<std::string, std::string> texts;
  std::string tooltip;
};

class FakeTrayIcon final : public TrayIcon {
 public:
  explicit FakeTrayIcon(TrayRecord& record) : record_(record) {}
  // Only ids recorded when the tray was built can be relabelled. An unknown id returns false and
  // adds nothing, which keeps the separator's empty id out of the map.
  bool set_item_text(const std::string& id, const std::string& text) override {
    if (!record_.texts.contains(id)) return false;
    record_.texts[id] = text;
    return true;
  }
  bool set_tooltip(const std::string& text) override {
    record_.tooltip = text;
    return true;
  }
  bool set_right_to_left(bool) override { return true; }

 private:
  TrayRecord& record_;
};

// Every hook the code under test reaches lands in a public field, so tests read results directly
// and switch failures on with has_window, tray_fails or an empty icon.
class FakeApp final : public AppHandle {
 public:
  const std::vector<std::string>& arguments() const override { return args; }
  const std::optional<config::DefaultWindowIcon>& default_window_icon() const override {
    return icon;
  }
  WindowHandle* find_window(std::string_view label) override {
    // Returns a window only for the label "main" and only while has_window is set.
    return has_window && label == "main" ? &window : nullptr;
  }
  // The settings are kept before the failure check, so a failing build still shows what was asked.
  // On success only entries with a non-empty id seed the labels.
  shared::Result<std::unique_ptr<TrayIcon>> build_tray_icon(TrayIconSettings s) override {
    settings = std::move(s);
    if (tray_fails) return shared::fail("no tray here");
    for (const auto& entry : settings->menu) {
      if (!entry.id.empty()) tray.texts[entry.id] = entry.text;
    }
    tray.tooltip = settings->tooltip;
    return std::unique_ptr<TrayIcon>(std::make_unique<FakeTrayIcon>(tray));
  }
  void manage(std::unique_ptr<TrayMenuState> s) override { state = std::move(s); }
  void exit(int code) override { exits.push_back(code); }
  // Only counts tasks; the coroutine itself never runs here.
  void spawn_detached(asio::awaitable<void>) override { ++tasks; }
  void spawn_agent_request(std::string method, shared::Json params) override {
    requests.emplace_back(std::move(method), std::move(params));
  }
  TrayPresence& tray_presence() override { return presence; }
  void report(std::string_view line) override { reports.emplace_back(line); }

  // The program path alone, so setup_app sees no --background.
  std::vector<std::string> args{"/opt/brenvo/BrenvoCompute"};
  // Width 2 with eight RGBA bytes. The test checks that both reach the tray image unchanged.
  std::optional<config::DefaultWindowIcon> icon =
      config::DefaultWindowIcon{2, 1, {1, 2, 3, 4, 5, 6, 7, 8}};
  bool has_window = true;
  bool tray_fails = false;
  FakeWindow window;
  std::optional<TrayIconSettings> settings;
  TrayRecord tray;
  std::unique_ptr<TrayMenuState> state;
  std::vector<int> exits;
  int tasks = 0;
  std::vector<std::pair<std::string, shared::Json>> requests;
  TrayPresence presence;
  std::vector<std::string> reports;
};

// The order in which showing the main window is expected to call the window.
const std::vector<std::string> kShown{"show", "unminimize", "focus"};

// Only the exact "--background" argument hides the window, and it may come after other arguments.
// Other cases and a single dash do not count. The tray and the start-up task are made either way.
TEST(SetupApp, ShowsTheWindowUnlessStartedInTheBackground) {
  FakeApp app;
  ASSERT_TRUE(setup_app(app));
  EXPECT_EQ(app.window.calls, kShown);

  FakeApp background;
  background.args = {"/opt/brenvo/BrenvoCompute", "--x", "--background"};
  ASSERT_TRUE(setup_app(background));
  EXPECT_TRUE(background.window.calls.empty());
  EXPECT_TRUE(background.settings.has_value()) << "the tray is made all the same";
  EXPECT_EQ(background.tasks, 1);

  FakeApp lookalike;
  lookalike.args = {"/opt/brenvo/BrenvoCompute", "--Background", "-background"};
  ASSERT_TRUE(setup_app(lookalike));
  EXPECT_EQ(lookalike.window.calls, kShown);
}

TEST(SetupApp, BuildsTheTrayInEnglishAndStartsTheStartUpTask) {
  // The locale is process-wide, so English is set explicitly in case an earlier test changed it.
  i18n::set_current_locale(0);
  FakeApp app;
  ASSERT_TRUE(setup_app(app));
  ASSERT_TRUE(app.settings.has_value());
  const TrayIconSettings& s = *app.settings;
  EXPECT_EQ(s.id, "brenvocompute");
  EXPECT_EQ(s.tooltip, "Brenvo Compute");
  EXPECT_FALSE(s.menu_on_left_click);
  EXPECT_EQ(s.image.width, 2);
  EXPECT_EQ(s.image.rgba, app.icon->rgba);
  std::vector<std::pair<std::string, std::string>> menu;
  for (const auto& e : s.menu)
    menu.emplace_back(e.id, e.text);
  const std::vector<std::pair<std::string, std::string>> expected{
      {"open", "Open Brenvo Compute"},
      {"pause", "Pause for 1 hour"},
      {"resume", "Resume"},
      {"", ""},
      {"quit", "Close the Brenvo Compute window"}};
  EXPECT_EQ(menu, expected);
  EXPECT_NE(app.state, nullptr);
  EXPECT_EQ(app.tasks, 1);

  // The handlers given to the tray are the tray handlers of this application.
  s.on_menu_event("pause");
  s.on_icon_event({TrayEventKind::click, TrayButton::left, TrayButtonState::up});
  EXPECT_EQ(app.requests.size(), 1U);
  EXPECT_EQ(app.window.calls.size(), 6U);
}

// A missing icon fails before the tray is asked for, yet after the window is shown. A tray failure
// starts no task and hands no menu state to the app.
TEST(SetupApp, FailsWithoutAnIconOrATrayAndThenStartsNoTask) {
  FakeApp no_icon;
  no_icon.icon.reset();
  auto r = setup_app(no_icon);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "no icon");
  EXPECT_FALSE(no_icon.settings.has_value());
  EXPECT_EQ(no_icon.tasks, 0);
  EXPECT_EQ(no_icon.window.calls, kShown) << "the window is shown before the tray is made";

  FakeApp no_tray;
  no_tray.tray_fails = true;
  auto t = setup_app(no_tray);
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().text, "no tray here");
  EXPECT_EQ(no_tray.tasks, 0);
  EXPECT_EQ(no_tray.state, nullptr);
}

// With refuse set, each step returns false, yet all three still run. Without a window, neither
// showing nor the "open" item touches anything or fails.
TEST(ShowMainWindow, EveryStepRunsEvenWhenOneFailsAndNoWindowIsNoError) {
  FakeApp app;
  app.window.refuse = true;
  show_main_window(app);
  EXPECT_EQ(app.window.calls, kShown);

  FakeApp none;
  none.has_window = false;
  show_main_window(none);
  handle_tray_menu_event(none, "open");
  EXPECT_TRUE(none.window.calls.empty());
}

// A fresh app per case, so the count of window calls belongs to that one event: three for a
// left-button release, none otherwise.
TEST(TrayIconEvents, OnlyTheLeftReleaseShowsTheWindow) {
  struct Case {
    TrayIconEvent event;
    bool shows;
  };
  const Case cases[] = {
      {{TrayEventKind::click, TrayButton::left, TrayButtonState::up}, true},
      {{TrayEventKind::click, TrayButton::left, TrayButtonState::down}, false},
      {{TrayEventKind::click, TrayButton::right, TrayButtonState::up}, false},
      {{TrayEventKind::click, TrayButton::middle, TrayButtonState::up}, false},
      {{TrayEventKind::double_click, TrayButton::left, TrayButtonState::up}, false},
      {{TrayEventKind::enter}, false},
      {{TrayEventKind::move}, false},
      {{TrayEventKind::leave}, false},
  };
  for (const auto& c : cases) {
    FakeApp app;
    handle_tray_icon_event(app, c.event);
    EXPECT_EQ(app.window.calls.size(), c.shows ? 3U : 0U)
        << static_cast<int>(c.event.kind) << "/" << static_cast<int>(c.event.button) << "/"
        << static_cast<int>(c.event.state);
  }
}

// Each pause sends "pause" with integer minutes 60, and repeats send identical requests. Resume
// sends null params. Neither touches the window or exits.
TEST(TrayMenuEvents, EachItemDoesItsOneThing) {
  FakeApp app;
  handle_tray_menu_event(app, "pause");
  handle_tray_menu_event(app, "pause");
  handle_tray_menu_event(app, "resume");
  ASSERT_EQ(app.requests.size(), 3U);
  EXPECT_EQ(app.requests[0].first, "pause");
  EXPECT_EQ(app.requests[0].second, shared::Json({{"minutes", 60}}));
  EXPECT_TRUE(app.requests[0].second["minutes"].is_number_integer());
  EXPECT_EQ(app.requests[1], app.requests[0]);
  EXPECT_EQ(app.requests[2].first, "resume");
  EXPECT_TRUE(app.requests[2].second.is_null());
  EXPECT_TRUE(app.window.calls.empty());
  EXPECT_TRUE(app.exits.empty());

  handle_tray_menu_event(app, "open");
  EXPECT_EQ(app.window.calls, kShown);

  // Ids must match exactly: other case, trailing blanks or newlines, the empty id and "separator"
  // do nothing at all.
  for (const char* other : {"Open", "QUIT", "quit ", "", "separator", "pause\n"}) {
    handle_tray_menu_event(app, other);
  }
  EXPECT_EQ(app.requests.size(), 3U);
  EXPECT_EQ(app.window.calls.size(), 3U);
  EXPECT_TRUE(app.exits.empty());

  // Quit exits with code 0.
  handle_tray_menu_event(app, "quit");
  EXPECT_EQ(app.exits, std::vector<int>{0});
}

// A close request always vetoes and hides, even when hiding fails; any other event is not vetoed
// and touches nothing.
TEST(WindowClose, ACloseRequestIsVetoedAndHidesTheWindow) {
  FakeApp app;
  FakeWindow window;
  EXPECT_TRUE(handle_window_close(app, window, WindowEvent::close_requested).veto);
  EXPECT_EQ(window.calls, std::vector<std::string>{"hide"});
  window.refuse = true;  // a failed hide still vetoes
  EXPECT_TRUE(handle_window_close(app, window, WindowEvent::close_requested).veto);

  FakeWindow other;
  EXPECT_FALSE(handle_window_close(app, other, WindowEvent::other).veto);
  EXPECT_TRUE(other.calls.empty());
  EXPECT_TRUE(app.exits.empty());
}

// on_shown_changed comes from the settings built by setup_app, so it drives the same state that
// handle_window_close reads.
TEST(WindowClose, WithoutATrayIconACloseEndsTheProgramAndTheProgramSaysWhyOnce) {
  FakeApp app;
  ASSERT_TRUE(setup_app(app));
  ASSERT_TRUE(app.settings && app.settings->on_shown_changed);
  const auto tray_says = app.settings->on_shown_changed;
  FakeWindow window;

  // Losing the icon reports kNoTrayMessage. A close then exits with 0, still vetoed, and does not
  // hide.
  tray_says(false);
  EXPECT_EQ(app.reports, std::vector<std::string>{std::string(kNoTrayMessage)});
  EXPECT_TRUE(handle_window_close(app, window, WindowEvent::close_requested).veto);
  EXPECT_EQ(app.exits, std::vector<int>{0}) << "ended as quit ends it";
  EXPECT_TRUE(window.calls.empty());

  // A tray that comes later takes the icon: closing hides again. Losing it again is not
  // said twice.
  tray_says(true);
  EXPECT_TRUE(handle_window_close(app, window, WindowEvent::close_requested).veto);
  EXPECT_EQ(window.calls, std::vector<std::string>{"hide"});
  tray_says(false);
  tray_says(false);
  EXPECT_EQ(app.reports.size(), 1U);
  EXPECT_TRUE(handle_window_close(app, window, WindowEvent::close_requested).veto);
  EXPECT_EQ(app.exits, (std::vector<int>{0, 0}));
  EXPECT_FALSE(handle_window_close(app, window, WindowEvent::other).veto);
  EXPECT_EQ(app.exits.size(), 2U);
}

// set_locale goes through the command dispatcher with the app's tray state. "de-AT" answers "de"
// and relabels every item with an id, while the tooltip text stays the same in German.
TEST(TrayMenuState, SetLocaleRelabelsTheItemsAndTheTooltip) {
  FakeApp app;
  ASSERT_TRUE(setup_app(app));
  commands::HostServices services;
  services.tray = app.state.get();
  bool answered = false;
  commands::CommandCall call{"set_locale", shared::Json{{"locale", "de-AT"}},
                             commands::Responder([&](commands::Answer a) {
                               answered = true;
                               ASSERT_TRUE(a);
                               EXPECT_EQ(a.value(), shared::Json("de"));
                             })};
  ASSERT_TRUE(commands::handle_invoke(std::move(call), services));
  EXPECT_TRUE(answered);
  EXPECT_EQ(app.tray.texts["open"], "Brenvo Compute öffnen");
  EXPECT_EQ(app.tray.texts["pause"], "1 Stunde pausieren");
  EXPECT_EQ(app.tray.texts["resume"], "Fortsetzen");
  EXPECT_EQ(app.tray.texts["quit"], "Fenster von Brenvo Compute schließen");
  EXPECT_EQ(app.tray.tooltip, "Brenvo Compute");
  EXPECT_EQ(app.tray.texts.count(""), 0U) << "the separator has no label";
  // Restores English for later tests, since the current locale is shared by the whole process.
  i18n::set_current_locale(0);
}

}  // namespace
}  // namespace brenvo::main
