/*
 * Tests the invoke dispatcher through the InvokeTest fixture: which command names it handles, how
 * argument errors and unknown names are worded, and what set_locale, i18n_messages, autostart_set,
 * autostart_get, core and build_info answer. Core calls go to a FakeAgent on the fixture's socket,
 * and its recorded requests show what reached the agent. set_locale changes the process-wide
 * current locale, so the tests that touch it either set index 0 back or check that it stays. The
 * last tests check that two core calls are answered independently and that a Responder and its
 * copies take one answer between them.
 */
#include <gtest/gtest.h>

#include <array>
#include <fstream>

#include "commands/task_commands.hpp"
#include "config/app_package_info.hpp"
#include "i18n/locales.hpp"
#include "i18n/messages.hpp"
#include "invoke_fixture.hpp"

namespace brenvo::commands::testing {
namespace {

using shared::Json;

TEST_F(InvokeTest, NamesOutsideTheTenAreNotHandled) {
  FakeAgent agent(socket_path(), FakeAgent::always("{\"ok\":true}\n"));
  // Near misses of real names: case, a trailing blank, a hyphen, an empty name, and dotted and
  // upper-case forms.
  for (const char* name : {"Core", "core ", "open-link", "", "settings.get", "BUILD_INFO"}) {
    EXPECT_EQ(invoke(name, {{"method", "status"}}), "unhandled") << name;
  }
  // Unhandled names are turned away before anything is sent, so the agent saw no request.
  EXPECT_TRUE(agent.requests().empty());
  EXPECT_EQ(unknown_command_text("Core"), "Unknown command: Core");
}

TEST(BridgeTexts, ANameIsShownBoundedAndEscaped) {
  struct Case {
    std::string name;
    std::string shown;
  };
  // 10u << 20 is 10485760 bytes, the count the last case prints.
  const std::string ten_mb(10u << 20, 'b');
  for (const Case& c : {
           Case{"core ", "Unknown command: core "},
           Case{std::string("build_info\0x", 12), "Unknown command: build_info\\u0000x"},
           Case{"a\nb\"c\\d", "Unknown command: a\\nb\"c\\\\d"},
           Case{"core\u202e", "Unknown command: core\\u202e"},
           Case{"\xff", "Unknown command: \\ufffd"},
           Case{std::string(64, 'x'), "Unknown command: " + std::string(64, 'x')},
           Case{std::string(65, 'x'),
                "Unknown command: " + std::string(64, 'x') + "... (65 bytes)"},
           // A cut inside a character moves to its start.
           Case{std::string(63, 'x') + "\u00e9",
                "Unknown command: " + std::string(63, 'x') + "... (65 bytes)"},
           Case{ten_mb, "Unknown command: " + std::string(64, 'b') + "... (10485760 bytes)"},
       }) {
    EXPECT_EQ(unknown_command_text(c.name), c.shown) << c.name.substr(0, 80);
  }
  // A NUL inside the name is escaped rather than ending it.
  EXPECT_EQ(missing_argument_text(std::string("x\0", 2), "locale"),
            "The command x\\u0000 needs the argument locale");
  // Even a 10 MB name yields a short text, so the bound applies to invalid_argument_text as well.
  EXPECT_LT(invalid_argument_text(ten_mb, "kind", "why").size(), 200u);
}

TEST_F(InvokeTest, ArgumentRules) {
  FakeAgent agent(socket_path(), FakeAgent::always("{\"ok\":true,\"result\":1}\n"));
  struct Case {
    const char* command;
    Json args;
    std::string expected;
  };
  // The shared prefix of every type error; the rest names the argument, the command, and the
  // expected and actual JSON type.
  const std::string bad = "error: The argument ";
  // An array or null in place of the argument object counts as a missing argument, and unknown
  // keys such as extra are ignored.
  const Case cases[] = {
      {"set_locale", Json::object(), "error: The command set_locale needs the argument locale"},
      {"set_locale", Json::array(), "error: The command set_locale needs the argument locale"},
      {"set_locale", Json(nullptr), "error: The command set_locale needs the argument locale"},
      {"set_locale",
       {{"locale", nullptr}},
       bad + "locale of the command set_locale is not valid: type must be string, but is null"},
      {"set_locale",
       {{"locale", 5}},
       bad + "locale of the command set_locale is not valid: type must be string, but is number"},
      {"set_locale", {{"locale", "de"}, {"extra", 1}}, "\"de\""},
      {"i18n_messages",
       {{"locale", Json::object()}},
       bad +
           "locale of the command i18n_messages is not valid: type must be string, but is object"},
      {"autostart_set",
       {{"enabled", "true"}},
       bad + "enabled of the command autostart_set is not valid: type must be boolean, but is "
             "string"},
      {"autostart_set",
       {{"enabled", 1}},
       bad + "enabled of the command autostart_set is not valid: type must be boolean, but is "
             "number"},
      {"core", {{"params", 1}}, "error: The command core needs the argument method"},
      // method is read before params, and params may be anything
      {"core",
       {{"method", 42}, {"params", 1}},
       bad + "method of the command core is not valid: type must be string, but is number"},
      {"core", {{"method", "status"}, {"params", nullptr}}, "1"},
      {"core", {{"method", "status"}}, "1"},
      {"open_link", Json::object(), "error: The command open_link needs the argument kind"},
      {"open_link",
       {{"kind", true}},
       bad + "kind of the command open_link is not valid: type must be string, but is boolean"},
      {"build_info",
       {{"anything", 1}},
       "{\"channel\":\"release\",\"dev_build\":false,\"version\":\"" +
           std::string(config::app_package_info().version_text) + "\"}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(invoke(c.command, c.args), c.expected) << c.command << " " << c.args.dump();
  }
  // Only the three accepted core calls reached the agent, each with params null.
  ASSERT_EQ(agent.requests().size(), 2u);
  // Both the explicit params null and the absent params reach the agent as "params":null.
  for (const auto& line : agent.requests()) {
    EXPECT_NE(line.find("\"params\":null"), std::string::npos) << line;
  }
}

TEST_F(InvokeTest, SetLocaleResolvesTheTagAndChangesLaterHostTexts) {
  // Underscores, blanks and regional tags resolve to a supported code. Unknown and empty tags fall
  // back to "en", and zh-Hant-HK resolves to "zh-CN".
  const std::pair<const char*, const char*> tags[] = {
      {"pt_br", "\"pt-BR\""},      {"xx", "\"en\""}, {"", "\"en\""}, {" fr-CA ", "\"fr\""},
      {"zh-Hant-HK", "\"zh-CN\""}, {"de", "\"de\""}};
  for (const auto& [tag, code] : tags)
    EXPECT_EQ(invoke("set_locale", {{"locale", tag}}), code);
  // The last tag, "de", leaves table index 5 current.
  EXPECT_EQ(i18n::current_locale(), 5u);
  EXPECT_EQ(invoke("core", {{"method", "nope"}}),
            "error: " + i18n::tv("error.methodNotAllowed", {{"method", "nope"}}));
  // After "de" the refusal is translated, so it differs from the English text.
  EXPECT_NE(invoke("core", {{"method", "nope"}}), "error: This request is not allowed: nope");
  // A refused call leaves the locale as it was.
  invoke("set_locale", {{"locale", nullptr}});
  EXPECT_EQ(i18n::current_locale(), 5u);
}

class RecordingTray : public TrayLabels {
 public:
  // Records each call as "<item index>=<text>" so the test can compare order and content.
  bool set_item_text(TrayItem item, const std::string& text) override {
    texts.push_back(std::to_string(static_cast<int>(item)) + "=" + text);
    return item != TrayItem::open;  // one failure must not stop the others
  }
  bool set_tooltip(const std::string& text) override {
    texts.push_back("tooltip=" + text);
    return true;
  }
  bool set_right_to_left(bool right_to_left) override {
    texts.push_back(std::string("right_to_left=") + (right_to_left ? "true" : "false"));
    return true;
  }
  std::vector<std::string> texts;
};

TEST_F(InvokeTest, SetLocaleRelabelsTheTrayWhenThereIsOne) {
  // Only the code comes back here; the recording tray is attached just after.
  EXPECT_EQ(invoke("set_locale", {{"locale", "fr"}}), "\"fr\"");  // no tray: skipped
  RecordingTray tray;
  services_.tray = &tray;
  EXPECT_EQ(invoke("set_locale", {{"locale", "en-GB"}}), "\"en\"");
  // The four items in index order, then the tooltip, then the direction, all in English for en-GB.
  const std::vector<std::string> expected = {"0=Open Brenvo Compute",
                                             "1=Pause for 1 hour",
                                             "2=Resume",
                                             "3=Close the Brenvo Compute window",
                                             "tooltip=Brenvo Compute",
                                             "right_to_left=false"};
  EXPECT_EQ(tray.texts, expected);
  // The menu's direction follows the language: Arabic reads right to left.
  tray.texts.clear();
  EXPECT_EQ(invoke("set_locale", {{"locale", "ar-EG"}}), "\"ar\"");
  ASSERT_FALSE(tray.texts.empty());
  EXPECT_EQ(tray.texts.back(), "right_to_left=true");
  tray.texts.clear();
  EXPECT_EQ(invoke("set_locale", {{"locale", "ja"}}), "\"ja\"");
  ASSERT_FALSE(tray.texts.empty());
  EXPECT_EQ(tray.texts.back(), "right_to_left=false");
  // Puts index 0 back, the locale the other tests expect to be current.
  i18n::set_current_locale(0);
}

TEST_F(InvokeTest, I18nMessagesAnswersThePageCatalogueAndKeepsTheLocale) {
  const std::string fr = invoke("i18n_messages", {{"locale", "fr-CA"}});
  ASSERT_TRUE(fr.starts_with("\"")) << fr.substr(0, 200);
  // The answer is a JSON string holding the catalogue, which is itself JSON text.
  const auto text = shared::parse_json(fr).value().get<std::string>();
  // fr-CA selects the catalogue of table entry 4.
  EXPECT_EQ(text, i18n::locale_table()[4].ui_messages_json);
  EXPECT_TRUE(shared::parse_json(text).ok());
  // Unlike set_locale, this call leaves the current locale at 0.
  EXPECT_EQ(i18n::current_locale(), 0u);
  // An unknown tag gets the catalogue of entry 0.
  EXPECT_EQ(shared::parse_json(invoke("i18n_messages", {{"locale", "klingon"}})).value(),
            Json(std::string(i18n::locale_table()[0].ui_messages_json)));
}

TEST_F(InvokeTest, AutostartOnOffAndOffWithoutEntry) {
  const std::string entry = dir_.file("config/autostart/com.brenvo.compute.desktop");
  EXPECT_EQ(invoke("autostart_get"), "false");
  // Disabling with no entry present succeeds and creates no file.
  EXPECT_EQ(invoke("autostart_set", {{"enabled", false}}), "false");
  EXPECT_FALSE(std::ifstream(entry).good()) << "disabling wrote something";
  EXPECT_EQ(invoke("autostart_set", {{"enabled", true}}), "true");
  EXPECT_TRUE(std::ifstream(entry).good());
  EXPECT_EQ(invoke("autostart_get"), "true");
  // The first 20 characters, "error: The argument ", are enough to show a type error.
  EXPECT_EQ(invoke("autostart_set", {{"enabled", "false"}}).substr(0, 20), "error: The argument ");
  EXPECT_EQ(invoke("autostart_get"), "true") << "a refused call touched the entry";
  EXPECT_EQ(invoke("autostart_set", {{"enabled", false}}), "false");
}

TEST_F(InvokeTest, AutostartFailureIsTheSystemText) {
  // A file named config blocks creating the autostart folder, so the system error ENOTDIR (20) is
  // passed through as the text.
  dir_.write("config", "a file where the folder should be");
  EXPECT_EQ(invoke("autostart_set", {{"enabled", true}}), "error: Not a directory (os error 20)");
}

TEST_F(InvokeTest, CorePassesExactlyTheAllowList) {
  FakeAgent agent(socket_path(), FakeAgent::always("{\"ok\":true}\n"));
  // Each allowed method is sent once and answers null, the absent result of {"ok":true}.
  const auto allowed = agent_method_allow_list();
  for (const std::string_view method : allowed)
    EXPECT_EQ(invoke("core", {{"method", std::string(method)}}), "null") << method;
  EXPECT_EQ(agent.requests().size(), allowed.size());
  // Case changes, a trailing blank, an empty name, near names and a path-like name are all refused
  // before sending.
  for (const char* method :
       {"Status", "status ", "", "settings", "hw_consent", "quit", "../status"}) {
    EXPECT_EQ(invoke("core", {{"method", method}}),
              "error: This request is not allowed: " + std::string(method));
  }
  EXPECT_EQ(agent.requests().size(), allowed.size()) << "a refused method reached the agent";
}

TEST_F(InvokeTest, CoreWritesTheResultAgainInKeyOrder) {
  // The reply has keys out of order, 1.50, 1e2 and an escaped é, to show that the result is parsed
  // and written anew.
  FakeAgent agent(socket_path(),
                  FakeAgent::always("{\"result\":{\"z\":1.50,\"a\":{\"y\":[1e2],\"b\":\"\\u00e9\"}}"
                                    ",\"ok\":true}\n"));
  EXPECT_EQ(invoke("core", {{"method", "status"}, {"params", {{"b", 1}, {"a", 2}}}}),
            "{\"a\":{\"b\":\"\xC3\xA9\",\"y\":[100.0]},\"z\":1.5}");
  ASSERT_EQ(agent.requests().size(), 1u);
  // Params are forwarded in key order too: {b:1,a:2} is sent as {a:2,b:1}.
  EXPECT_NE(agent.requests()[0].find("\"params\":{\"a\":2,\"b\":1}"), std::string::npos);
  EXPECT_NE(agent.requests()[0].find("\"token\":\"secret\""), std::string::npos);
}

TEST_F(InvokeTest, CoreAnswersTheClientsTexts) {
  // With no FakeAgent listening yet, the client's not-running text is the answer.
  EXPECT_EQ(invoke("core", {{"method", "status"}}),
            "error: The Brenvo Compute agent is not running");
  FakeAgent agent(socket_path(), FakeAgent::always("{\"ok\":false,\"error\":\"Sign in first\"}\n"));
  // The agent's own error field becomes the answer after "error: ".
  EXPECT_EQ(invoke("core", {{"method", "enroll"}}), "error: Sign in first");
}

TEST_F(InvokeTest, TwoCoreCallsCanAnswerInReverseOrder) {
  // The first request is held until the second has been answered.
  std::promise<void> second_done;
  auto second = second_done.get_future().share();
  // The slow request waits up to 10 seconds for the fast one's answer. So the expected order, fast
  // then slow, holds only if the second call is answered while the first is still held.
  FakeAgent agent(socket_path(), [second](const std::string& line) {
    if (line.find("\"slow\"") != std::string::npos) {
      second.wait_for(std::chrono::seconds(10));
      return Reply{"{\"ok\":true,\"result\":\"slow\"}\n"};
    }
    return Reply{"{\"ok\":true,\"result\":\"fast\"}\n"};
  });
  std::vector<std::string> order;
  std::mutex m;
  std::promise<void> both;
  int count = 0;
  auto record = [&](Answer a) {
    std::lock_guard lock(m);
    order.push_back(outcome(a));
    // Releases the held slow request once the fast answer is recorded.
    if (order.back() == "\"fast\"") second_done.set_value();
    if (++count == 2) both.set_value();
  };
  ASSERT_TRUE(handle_invoke({"core", {{"method", "status"}, {"params", "slow"}}, Responder(record)},
                            services_));
  // Give the slow call time to reach the agent first.
  while (agent.requests().empty())
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(handle_invoke({"core", {{"method", "status"}, {"params", "fast"}}, Responder(record)},
                            services_));
  // The 20 second bound keeps a stuck call from hanging the test.
  ASSERT_EQ(both.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  const std::vector<std::string> expected = {"\"fast\"", "\"slow\""};
  EXPECT_EQ(order, expected);
}

TEST(CommandsResponder, TakesExactlyOneAnswer) {
  int calls = 0;
  Responder r([&](Answer) { ++calls; });
  // After r answers, the copy counts as answered and its late failure is dropped, so calls stays
  // 1.
  Responder copy = r;
  r.answer(Json(1));
  copy.answer(shared::fail("late"));
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(copy.answered());
}

}  // namespace
}  // namespace brenvo::commands::testing
