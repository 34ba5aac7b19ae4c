/*
 * Serialises a parsed URL record. href concatenates scheme, authority, path, query and fragment,
 * and each URL API accessor returns one of those parts. Both use pathname for the path, so href
 * and pathname agree.
 */
#include "url/url.hpp"

namespace brenvo::url {

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

bool Url::is_special() const {
  return is_special_scheme(scheme_);
}

// Built by appending in place: g++ 12 takes `"x" + std::string(…)` in an append for an
// overlapping copy (-Wrestrict) in optimised builds.
std::string Url::href() const {
  std::string out = scheme_;
  out += ':';
  if (host_) {
    out += "//";
    // The userinfo and its '@' appear only when a username or password is set, and the ':' only
    // with a password.
    if (!username_.empty() || !password_.empty()) {
      out += username_;
      if (!password_.empty()) {
        out += ':';
        out += password_;
      }
      out += '@';
    }
    out += host_->serialized;
    // The port is written whenever it is set; href leaves it out only when port_ is empty.
    if (port_) {
      out += ':';
      out += std::to_string(*port_);
    }
  }
  // Without "/." a path starting with an empty segment would read as an authority.
  if (!host_ && !has_opaque_path_ && path_.size() > 1 && path_.front().empty()) out += "/.";
  out += pathname();
  if (query_) {
    out += '?';
    out += *query_;
  }
  if (fragment_) {
    out += '#';
    out += *fragment_;
  }
  return out;
}

std::string Url::host() const {
  if (!host_) return "";
  if (!port_) return host_->serialized;
  std::string out = host_->serialized;
  out += ':';
  out += std::to_string(*port_);
  return out;
}

std::string Url::hostname() const {
  return host_ ? host_->serialized : "";
}

std::string Url::port() const {
  return port_ ? std::to_string(*port_) : "";
}

std::string Url::pathname() const {
  if (has_opaque_path_) return opaque_path_;
  std::string out;
  // Each segment gets a leading '/', so {"a", ""} gives "/a/" and an empty list gives "".
  for (const std::string& segment : path_) {
    out += "/";
    out += segment;
  }
  return out;
}

std::string Url::search() const {
  // An empty query reads as "" here although href still writes its '?'; hash treats an empty
  // fragment the same way.
  if (!query_ || query_->empty()) return "";
  return "?" + *query_;
}

std::string Url::hash() const {
  if (!fragment_ || fragment_->empty()) return "";
  return "#" + *fragment_;
}

}  // namespace brenvo::url
