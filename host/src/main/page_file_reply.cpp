#include "page_file_reply.hpp"

#include "config/asset_serve.hpp"
#include "page_address.hpp"

namespace brenvo::main {
namespace {

PageFileReply plain_failure(int status, std::string reason, std::string text) {
  PageFileReply reply;
  reply.status = status;
  reply.reason = std::move(reason);
  reply.headers = {{"Content-Type", "text/plain; charset=utf-8"},
                   {"X-Content-Type-Options", "nosniff"}};
  reply.body = std::move(text);
  return reply;
}

}  // namespace

PageFileReply page_file_reply(const config::EmbeddedAssetTable& table,
                              const config::PageSecurityPolicy& policy, std::string_view uri) {
  auto path = page_request_path(uri);
  if (!path) return plain_failure(404, "Not Found", "not a page address");
  // The shell's own scripts are user scripts, which the policy does not govern: no nonce.
  auto served = config::serve_asset(table, policy, *path);
  if (!served) return plain_failure(500, "Internal Server Error", served.error().text);

  PageFileReply reply;
  reply.reason = "OK";
  // The content type goes into the same header list: WebKit replaces a separately set type
  // with the header list, and without nosniff a script of another type is refused.
  reply.headers.emplace_back("Content-Type", served.value().content_type);
  reply.headers.emplace_back("X-Content-Type-Options", "nosniff");
  reply.headers.emplace_back("Cache-Control", "no-cache");
  if (!served.value().content_security_policy.empty()) {
    reply.headers.emplace_back("Content-Security-Policy", served.value().content_security_policy);
  }
  reply.body = std::move(served.value().body);
  return reply;
}

}  // namespace brenvo::main
