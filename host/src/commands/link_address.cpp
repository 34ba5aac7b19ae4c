#include "commands/link_address.hpp"

#include "i18n/messages.hpp"
#include "shared/text.hpp"
#include "url/url.hpp"

namespace brenvo::commands {

shared::Result<std::string> check_link_address(std::string_view address) {
  auto parsed = url::parse_url(shared::trim_white_space(address));
  // The parser's own reason is not shown: the address came from the agent, not the user.
  if (!parsed) return shared::fail(i18n::t("error.link.invalid"));
  const url::Url& u = parsed.value();
  if (!u.username().empty() || !u.password().empty()) {
    return shared::fail(i18n::t("error.link.userInfo"));
  }
  if (!u.has_host() || u.host_record()->serialized.empty()) {
    return shared::fail(i18n::t("error.link.noHost"));
  }
  if (u.scheme() == "http") return shared::fail(i18n::t("error.link.notHttps"));
  if (u.scheme() != "https") return shared::fail(i18n::t("error.link.notWeb"));
  return u.href();
}

}  // namespace brenvo::commands
