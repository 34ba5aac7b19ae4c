#include "page_address.hpp"

#include <gtest/gtest.h>

namespace brenvo::main {
namespace {

TEST(PageAddress, TheWindowOpensThePageOnItsOwnOrigin) {
  EXPECT_EQ(page_address("index.html"), "app://localhost/index.html");
  EXPECT_EQ(page_address("/index.html"), "app://localhost/index.html");
}

// The scheme and host must match exactly and in lowercase, with no port, no user part and no
// longer host. The query and fragment are dropped, and a missing path becomes "/".
TEST(PageAddress, OnlyTheOwnOriginMayBeLoaded) {
  struct Case {
    const char* uri;
    const char* path;  // nullptr: not a page address
  };
  const Case cases[] = {
      {"app://localhost/", "/"},
      {"app://localhost", "/"},
      {"app://localhost/index.html", "/index.html"},
      {"app://localhost/locales/en.json?x=1#top", "/locales/en.json"},
      {"app://localhost#frag", "/"},
      {"app://localhost/%2e%2e/x", "/%2e%2e/x"},  // the page-file lookup decodes it
      {"app://localhost.example/", nullptr},
      {"app://localhost:8080/", nullptr},
      {"app://localhost@evil.example/", nullptr},
      {"app://evil.example/", nullptr},
      {"APP://localhost/", nullptr},
      {"app://LOCALHOST/", nullptr},
      {"https://localhost/", nullptr},
      {"https://brenvo.example/", nullptr},
      {"http://127.0.0.1/", nullptr},
      {"file:///etc/passwd", nullptr},
      {"about:blank", nullptr},
      {"data:text/html,<p>x</p>", nullptr},
      {"javascript:alert(1)", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    auto path = page_request_path(c.uri);
    // Both helpers are checked on every case, so they cannot disagree about what is a page
    // address.
    EXPECT_EQ(is_page_address(c.uri), c.path != nullptr) << c.uri;
    if (c.path != nullptr) {
      ASSERT_TRUE(path.has_value()) << c.uri;
      EXPECT_EQ(*path, c.path) << c.uri;
    } else {
      EXPECT_FALSE(path.has_value()) << c.uri;
    }
  }
}

}  // namespace
}  // namespace brenvo::main
