/*
 * Tests link checking and the open_link command. check_link_address either returns an address in
 * normalised form or one fixed refusal text. open_link gets the kind's address from the fake
 * agent: from the status links, or from signin.status for signin. It checks that address and hands
 * only accepted ones to services_.open_uri, which the fixture records. The tests compare both the
 * answer text and the recorded list.
 */
#include <gtest/gtest.h>

#include "commands/link_address.hpp"
#include "invoke_fixture.hpp"

namespace brenvo::commands::testing {
namespace {

using shared::Json;

// Besides the refusals, the table shows the normalising: surrounding whitespace is trimmed, scheme
// and host are lowercased, the default port 443 is dropped, an empty user info ":@" is dropped,
// and a bare host gains the path "/". A user name or a password on its own is refused. mailto,
// file and javascript addresses get the hostless refusal, not the not-a-web-page one.
TEST(CommandsLinkAddress, ChecksInOrderAndOpensTheNormalisedForm) {
  struct Case {
    std::string address;
    std::string expected;  // the normalised address, or the refusal
  };
  const Case cases[] = {
      {"  HTTPS://Pilot.Brenvo.EXAMPLE  ", "https://pilot.brenvo.example/"},
      {"\xE3\x80\x80https://a.example/x?y#z\t", "https://a.example/x?y#z"},
      {"https://a.example:443/p", "https://a.example/p"},
      {"https://:@a.example/", "https://a.example/"},
      {"https://user@a.example/", "Refusing a link with user info"},
      {"https://:pw@a.example/", "Refusing a link with user info"},
      {"http://a.example/", "Refusing a non-https link"},
      {"ftp://a.example/", "Refusing a link that is not a web page"},
      {"wss://a.example/", "Refusing a link that is not a web page"},
      {"mailto:someone@a.example", "Refusing a link without a host"},
      {"file:///etc/passwd", "Refusing a link without a host"},
      {"javascript:alert(1)", "Refusing a link without a host"},
      {"", "Refusing an invalid link"},
      {"   ", "Refusing an invalid link"},
      {"a.example", "Refusing an invalid link"},
      {"https://", "Refusing an invalid link"},
      {"https://a b.example/", "Refusing an invalid link"},
  };
  for (const auto& c : cases) {
    auto r = check_link_address(c.address);
    // Prints either the value or the refusal text, so one expected column covers both outcomes.
    EXPECT_EQ(r.ok() ? r.value() : r.error().text, c.expected) << c.address;
  }
}

// The agent's answers for one test: `status` with these links, `signin.status` as given.
FakeAgent::Handler links_agent(Json links, Json signin) {
  // Any request whose text holds the signin.status method gets the signin result. Every other
  // request gets the links object.
  return [links, signin](const std::string& line) {
    Json result;
    if (line.find("\"method\":\"signin.status\"") != std::string::npos) {
      result = signin;
    } else {
      result = {{"links", links}};
    }
    return Reply{Json{{"ok", true}, {"result", result}}.dump() + "\n"};
  };
}

// Each kind reads its own field, and signin reads verification_uri_complete instead. An empty
// string fails as an invalid link, while a non-string value such as 7 counts as not available.
TEST_F(InvokeTest, OpenLinkTakesEachKindFromTheAgent) {
  FakeAgent agent(
      socket_path(),
      links_agent({{"dashboard", " HTTPS://Pilot.Brenvo.Example "},
                   {"earn", "https://e.example/earn"},
                   {"wallet", "http://w.example/"},
                   {"trust", "ftp://t.example/"},
                   {"verify", "mailto:v@v.example"},
                   {"devices", "file:///tmp/x"},
                   {"recover", ""},
                   {"acceptable_use", 7},
                   {"contributor_agreement", "https://u:p@c.example/"}},
                  {{"verification_uri_complete", "https://signin.example/device?code=ABCD"}}));
  struct Case {
    const char* kind;
    std::string expected;
  };
  const Case cases[] = {
      {"dashboard", "null"},
      {"earn", "null"},
      {"signin", "null"},
      {"wallet", "error: Refusing a non-https link"},
      {"trust", "error: Refusing a link that is not a web page"},
      {"verify", "error: Refusing a link without a host"},
      {"devices", "error: Refusing a link without a host"},
      {"recover", "error: Refusing an invalid link"},
      {"acceptable_use", "error: This link is not available right now"},
      {"contributor_agreement", "error: Refusing a link with user info"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(invoke("open_link", {{"kind", c.kind}}), c.expected) << c.kind;
  const std::vector<std::string> opened = {"https://pilot.brenvo.example/",
                                           "https://e.example/earn",
                                           "https://signin.example/device?code=ABCD"};
  EXPECT_EQ(*opened_, opened);
}

// Kind names must match exactly. A change of case, a near name, an empty name and a trailing space
// are all refused before the agent receives any request.
TEST_F(InvokeTest, OpenLinkRefusesUnknownKindsWithoutAskingTheAgent) {
  FakeAgent agent(socket_path(), FakeAgent::always("{\"ok\":true,\"result\":{}}\n"));
  for (const char* kind : {"Dashboard", "earnings", "", "signin "}) {
    EXPECT_EQ(invoke("open_link", {{"kind", kind}}), "error: Unknown link") << kind;
  }
  EXPECT_TRUE(agent.requests().empty());
  EXPECT_TRUE(opened_->empty());
}

// Links given as an array, or as an object without the kind, both read as not available. A null
// verification_uri_complete and an array signin result both read as no sign-in in progress.
TEST_F(InvokeTest, OpenLinkMissingAddresses) {
  {
    FakeAgent agent(socket_path(),
                    links_agent(Json::array(), {{"verification_uri_complete", nullptr}}));
    EXPECT_EQ(invoke("open_link", {{"kind", "dashboard"}}),
              "error: This link is not available right now");
    EXPECT_EQ(invoke("open_link", {{"kind", "signin"}}), "error: No sign-in is in progress");
  }
  {
    FakeAgent agent(socket_path(), links_agent(Json::object(), Json::array()));
    EXPECT_EQ(invoke("open_link", {{"kind", "earn"}}),
              "error: This link is not available right now");
    EXPECT_EQ(invoke("open_link", {{"kind", "signin"}}), "error: No sign-in is in progress");
  }
  EXPECT_TRUE(opened_->empty());
  // Both fake agents are destroyed by now, so the same call fails with the agent-not-running
  // error.
  EXPECT_EQ(invoke("open_link", {{"kind", "dashboard"}}),
            "error: The Brenvo Compute agent is not running");
}

// The opener's own error text becomes the command's answer unchanged.
TEST_F(InvokeTest, OpenLinkPassesTheOpenersFailureThrough) {
  FakeAgent agent(socket_path(), links_agent({{"dashboard", "https://d.example/"}}, nullptr));
  services_.open_uri = [](const std::string&) -> shared::Result<void> {
    return shared::fail("Operation not supported");
  };
  EXPECT_EQ(invoke("open_link", {{"kind", "dashboard"}}), "error: Operation not supported");
}

}  // namespace
}  // namespace brenvo::commands::testing
