#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <thread>
#include <vector>

#include "i18n/locales.hpp"
#include "i18n/message_table.hpp"
#include "i18n/messages.hpp"

namespace brenvo::i18n {
namespace {

TEST(i18n_concurrency, FirstLookupsRaceAndLocaleChangesGiveWholeTexts) {
  // The texts every locale may give, from a separate build, so the shared table is still
  // unbuilt when the readers start and their first lookups race to build it.
  const HostMessageTable reference = load_host_message_tables();
  std::vector<std::string> allowed;
  for (std::size_t i = 0; i < kLocaleCount; ++i) {
    allowed.push_back(lookup_in(reference, i, "tray.pause"));
  }

  std::array<bool, 4> whole{};
  std::vector<std::thread> readers;
  for (std::size_t r = 0; r < whole.size(); ++r) {
    readers.emplace_back([&allowed, &whole, r] {
      bool ok = true;
      for (int n = 0; n < 2000; ++n) {
        const std::string text = t("tray.pause");
        ok = ok && std::find(allowed.begin(), allowed.end(), text) != allowed.end();
      }
      whole[r] = ok;
    });
  }
  for (std::size_t n = 0; n < 20000; ++n)
    set_current_locale(n % kLocaleCount);
  for (auto& reader : readers)
    reader.join();
  set_current_locale(0);
  for (const bool ok : whole)
    EXPECT_TRUE(ok);
  EXPECT_EQ(t("tray.pause"), "Pause for 1 hour");
}

}  // namespace
}  // namespace brenvo::i18n
