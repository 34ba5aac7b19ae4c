/*
 * Runs one blocking libcurl transfer per call and hands the body, chunk by chunk, to a Sink whose
 * write function either appends to a string or writes to a private file. on_data enforces the byte
 * cap and records whether the cap or the writer stopped the transfer. transfer reads those flags
 * before libcurl's return code, so a stop caused by either one is reported by its own cause rather
 * than as a plain write error. Each failure carries a cause tag ("tooLarge", "noSpace",
 * "unreachable", "stalled", "server" or empty) alongside its text.
 */
#include "updater/https_fetch.hpp"

#include <curl/curl.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

#include "platform/os_error.hpp"
#include "platform/private_file.hpp"

namespace brenvo::updater {
namespace {

using shared::fail;
using shared::Result;
using shared::with_cause;

// curl_global_init must run before any handle is made, and call_once keeps concurrent first
// downloads from running it twice. Its return value is not checked.
void init_curl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Sink {
  std::function<bool(std::string_view)> write;  // false: stop, the writer failed
  std::uint64_t max_bytes = 0;
  std::uint64_t received = 0;
  bool too_large = false;
  bool write_failed = false;
  int write_errno = 0;  // what the failed write reported
};

std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const std::size_t n = size * count;
  // Checked before anything is written, so no byte past max_bytes reaches the writer. For example,
  // with a cap of 100 and 90 bytes received, a 20-byte chunk stops the transfer even though 10 of
  // its bytes would fit.
  if (sink->received + n > sink->max_bytes) {
    sink->too_large = true;
    return 0;  // makes libcurl stop with CURLE_WRITE_ERROR
  }
  sink->received += n;
  // Cleared so that a writer failing without setting errno leaves 0, which keeps the "noSpace"
  // cause and the system's error text out of the message.
  errno = 0;
  if (!sink->write(std::string_view(data, n))) {
    sink->write_failed = true;
    sink->write_errno = errno;
    return 0;
  }
  return n;
}

// What a failed transfer means to the user: the server could not be reached, or it stopped
// sending; any other failure is the server's (or the connection's security).
std::string cause_of(CURLcode rc) {
  switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
      return "unreachable";
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
      return "stalled";
    default:
      return "server";
  }
}

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};

Result<void> transfer(const std::string& url, const FetchLimits& limits, const TlsTrust& trust,
                      Sink& sink) {
  init_curl();
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return fail("cannot start a download of " + url);
  CURL* h = easy.get();
  // libcurl writes its detailed message here during curl_easy_perform, so the buffer must outlive
  // that call. It is zero-filled, so an empty first byte means there is no detail.
  char error_buffer[CURL_ERROR_SIZE] = {};
  const auto max_size = static_cast<curl_off_t>(limits.max_bytes);

  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);  // several downloads may run on other threads
  // Limits both the first request and every redirect to https, so a redirect cannot lead to plain
  // http.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
  // Sets a minimum version: TLS 1.3 is still allowed.
  curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!trust.extra_ca_file.empty()) {
    // Only a test build sets this; libcurl then trusts this file instead of the default
    // bundle, which the test's own server needs.
    curl_easy_setopt(h, CURLOPT_CAINFO, trust.extra_ca_file.c_str());
  }
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, limits.connect_timeout_seconds);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, limits.total_timeout_seconds);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, limits.low_speed_bytes);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, limits.low_speed_seconds);
  // Lets libcurl refuse early when the server announces a larger size. The sink's own count covers
  // bodies whose size is not announced.
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, max_size);
  curl_easy_setopt(h, CURLOPT_USERAGENT, "BrenvoCompute-updater");
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);

  const CURLcode rc = curl_easy_perform(h);
  // Checked before rc, because a zero return from on_data also makes rc a write error. The cap
  // must be reported as "tooLarge", not as a generic failure.
  if (sink.too_large || rc == CURLE_FILESIZE_EXCEEDED) {
    return with_cause("tooLarge",
                      fail(url + " is larger than " + std::to_string(limits.max_bytes) + " bytes"));
  }
  // An empty cause marks a storage failure that is not a full disk.
  if (sink.write_failed) {
    return with_cause(platform::is_full_disk(sink.write_errno) ? "noSpace" : "",
                      fail("cannot store the download of " + url +
                           (sink.write_errno != 0 ? ": " + platform::os_error_text(sink.write_errno)
                                                  : std::string())));
  }
  if (rc != CURLE_OK) {
    std::string text = curl_easy_strerror(rc);
    if (error_buffer[0] != '\0') text += std::string(" (") + error_buffer + ")";
    return with_cause(cause_of(rc), fail("cannot fetch " + url + ": " + text));
  }
  // Reached only after a complete transfer with redirects already followed. Any status but exactly
  // 200, such as 204 or 206, is blamed on the server.
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  if (status != 200) {
    return with_cause("server", fail("the server answered " + url + " with HTTP status " +
                                     std::to_string(status)));
  }
  return {};
}

}  // namespace

// The string never grows past limits.max_bytes, because on_data stops the transfer first. On any
// failure the partial body is dropped with the local.
Result<std::string> fetch_to_memory(const std::string& url, const FetchLimits& limits,
                                    const TlsTrust& trust) {
  std::string body;
  Sink sink;
  sink.max_bytes = limits.max_bytes;
  sink.write = [&body](std::string_view data) {
    body.append(data);
    return true;
  };
  if (auto r = transfer(url, limits, trust, sink); !r) return r.error();
  return body;
}

Result<void> fetch_to_file(const std::string& url, const std::string& path,
                           const FetchLimits& limits, const TlsTrust& trust) {
  // The file is made before any network traffic, so a path that cannot be created fails without a
  // download.
  auto created = platform::PrivateFile::create(path);
  if (!created) return fail("cannot create " + path + ": " + created.error().text);
  platform::PrivateFile out = std::move(created).value();
  Sink sink;
  sink.max_bytes = limits.max_bytes;
  sink.write = [&out](std::string_view data) { return out.write(data).ok(); };
  // On a failed transfer, the partly written file at `path` is not removed here.
  if (auto r = transfer(url, limits, trust, sink); !r) return r;
  // Cleared so that a close failing without setting errno is not taken for a full disk. The close
  // is checked on its own because a write that succeeded can still fail to reach the disk at that
  // point.
  errno = 0;
  if (!out.close()) {
    const int error_number = errno;
    return with_cause(platform::is_full_disk(error_number) ? "noSpace" : "",
                      fail("cannot store the download of " + url));
  }
  return {};
}

}  // namespace brenvo::updater
