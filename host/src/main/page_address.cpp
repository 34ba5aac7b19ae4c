#include "page_address.hpp"

namespace brenvo::main {

std::string page_address(std::string_view page_path) {
  std::string address(kPageOrigin);
  if (page_path.empty() || page_path.front() != '/') address += '/';
  address += page_path;
  return address;
}

std::optional<std::string> page_request_path(std::string_view uri) {
  // Compared as written: WebKit hands custom-scheme addresses over unnormalised, so
  // "APP://LOCALHOST/" or "app://localhost:80/" are other origins and stay out.
  if (!uri.starts_with(kPageOrigin)) return std::nullopt;
  std::string_view rest = uri.substr(kPageOrigin.size());
  if (!rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#') {
    return std::nullopt;
  }
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (rest.empty()) return std::string("/");
  return std::string(rest);
}

bool is_page_address(std::string_view uri) {
  return page_request_path(uri).has_value();
}

}  // namespace brenvo::main
