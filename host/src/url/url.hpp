#pragma once
// A URL as the WHATWG URL Standard defines it: parsed from text, with or without a base
// URL, and written back in its normalised form (href).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/error.hpp"
#include "url/host.hpp"

namespace brenvo::url {

namespace detail {
class Parser;
}

class Url {
 public:
  // The whole URL, normalised: scheme and host in lower case, default port left out,
  // dot segments resolved, an empty special path written as "/", and so on.
  std::string href() const;

  // The accessors of the URL API; each gives "" where the URL has nothing.
  std::string protocol() const { return scheme_ + ":"; }  // "https:"
  const std::string& username() const { return username_; }
  const std::string& password() const { return password_; }
  std::string host() const;      // host, and ":port" when there is a port
  std::string hostname() const;  // host without the port
  std::string port() const;      // "" for none or the scheme's default port
  std::string pathname() const;
  std::string search() const;  // "?q" or "" (also for an empty query)
  std::string hash() const;    // "#f" or "" (also for an empty fragment)

  // The record behind them.
  const std::string& scheme() const { return scheme_; }  // "https", lower case
  bool is_special() const;                               // ftp, file, http, https, ws, wss
  bool has_host() const { return host_.has_value(); }    // false: no host at all
  const std::optional<Host>& host_record() const { return host_; }
  std::optional<std::uint16_t> port_number() const { return port_; }
  bool has_opaque_path() const { return has_opaque_path_; }                // "mailto:x", "data:,x"
  const std::vector<std::string>& path_segments() const { return path_; }  // not opaque
  const std::optional<std::string>& query() const { return query_; }
  const std::optional<std::string>& fragment() const { return fragment_; }

  friend bool operator==(const Url&, const Url&) = default;

 private:
  friend class detail::Parser;

  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<Host> host_;
  std::optional<std::uint16_t> port_;
  bool has_opaque_path_ = false;
  std::string opaque_path_;
  std::vector<std::string> path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

// The basic URL parser. `input` is UTF-8 text; `base` resolves a relative reference.
// Without a base only an absolute URL parses. A failure's text reads
// "invalid URL: <reason>", for instance "invalid URL: port out of range".
shared::Result<Url> parse_url(std::string_view input, const Url* base = nullptr);

// ftp, file, http, https, ws and wss: the schemes with hosts, ports and paths of their own.
bool is_special_scheme(std::string_view scheme);

// The default port of a special scheme (80 for "http"), else nullopt.
std::optional<std::uint16_t> default_port(std::string_view scheme);

}  // namespace brenvo::url
