#pragma once
// Blocking HTTPS downloads with libcurl, locked down for the updater: https only (redirects
// included, at most five), TLS 1.2 or newer, certificate and host checks on, the system's CA
// store (plus an optional extra CA file), the proxy settings of the environment, time limits
// and a size cap. Run it off the event loop.
#include <cstdint>
#include <string>

#include "shared/error.hpp"

namespace brenvo::updater {

struct FetchLimits {
  std::uint64_t max_bytes = 0;
  long connect_timeout_seconds = 20;
  long total_timeout_seconds = 60;
  // The transfer is given up when slower than this many bytes a second for this long.
  long low_speed_bytes = 1024;
  long low_speed_seconds = 30;
};

struct TlsTrust {
  std::string extra_ca_file;  // empty: the system's store alone
};

// The body of a 200 answer.
shared::Result<std::string> fetch_to_memory(const std::string& url, const FetchLimits& limits,
                                            const TlsTrust& trust);

// The body of a 200 answer, written to a file made new at `path`, open to this user only
// (mode 0600); nothing already there, a link included, is written through or taken over.
shared::Result<void> fetch_to_file(const std::string& url, const std::string& path,
                                   const FetchLimits& limits, const TlsTrust& trust);

}  // namespace brenvo::updater
