// Against the program's own page files and policy, as the window serves them.
#include "page_file_reply.hpp"

#include <gtest/gtest.h>

#include <map>

#include "config/built_in_config.hpp"
#include "config/embedded_asset_table.hpp"

namespace brenvo::main {
namespace {

// Collects the reply headers into a map and fails the test if a name appears twice, because
// emplace would otherwise keep the first value without notice.
std::map<std::string, std::string> headers_of(const PageFileReply& reply) {
  std::map<std::string, std::string> headers;
  for (const auto& [name, value] : reply.headers) {
    EXPECT_TRUE(headers.emplace(name, value).second) << "header twice: " << name;
  }
  return headers;
}

PageFileReply reply_for(const char* uri) {
  return page_file_reply(config::page_asset_table(), config::built_in_config().security, uri);
}

// The bare root, unknown paths and a path with a query and fragment all get the HTML main page
// with status 200 and nosniff. They also get a policy that starts with self-only sources and a
// script hash.
TEST(PageFileReply, TheMainPageComesWithItsPolicy) {
  for (const char* uri : {"app://localhost/", "app://localhost/index.html", "app://localhost/index",
                          "app://localhost/no/such/page/", "app://localhost/x?y=1#z"}) {
    const PageFileReply reply = reply_for(uri);
    EXPECT_EQ(reply.status, 200) << uri;
    auto headers = headers_of(reply);
    // rfind at position 0 only checks that the value starts with the prefix, so a charset suffix
    // after the type is allowed.
    EXPECT_EQ(headers["Content-Type"].rfind("text/html", 0), 0U) << uri;
    EXPECT_EQ(headers["X-Content-Type-Options"], "nosniff");
    const std::string& csp = headers["Content-Security-Policy"];
    EXPECT_EQ(csp.rfind("default-src 'self'; script-src 'self' 'sha256-", 0), 0U) << csp;
    EXPECT_NE(csp.find("connect-src"), std::string::npos);
    EXPECT_NE(reply.body.find("<html"), std::string::npos) << uri;
  }
}

// The policy header comes only with the HTML page. Styles, scripts and locale data carry just
// their own content type and nosniff.
TEST(PageFileReply, ScriptsAndStylesHaveTheirTypesAndNoPolicy) {
  struct Case {
    const char* uri;
    const char* type_prefix;
  };
  for (const Case& c : {Case{"app://localhost/styles.css", "text/css"},
                        Case{"app://localhost/app.js", "text/javascript"},
                        Case{"app://localhost/i18n.js", "text/javascript"},
                        Case{"app://localhost/locales/en.json", "application/json"}}) {
    const PageFileReply reply = reply_for(c.uri);
    EXPECT_EQ(reply.status, 200) << c.uri;
    auto headers = headers_of(reply);
    EXPECT_EQ(headers["Content-Type"].rfind(c.type_prefix, 0), 0U)
        << c.uri << ": " << headers["Content-Type"];
    EXPECT_EQ(headers["X-Content-Type-Options"], "nosniff");
    EXPECT_EQ(headers.count("Content-Security-Policy"), 0U) << c.uri;
    EXPECT_FALSE(reply.body.empty());
  }
}

// A URI outside the page origin gets status 404 and a body with none of the HTML page in it.
TEST(PageFileReply, OtherOriginsGetNothingOfThePage) {
  for (const char* uri : {"app://localhost.example/index.html", "app://evil/", "https://x/"}) {
    const PageFileReply reply = reply_for(uri);
    EXPECT_EQ(reply.status, 404) << uri;
    EXPECT_EQ(reply.body.find("<html"), std::string::npos);
  }
}

}  // namespace
}  // namespace brenvo::main
