/*
 * Launches a URI through GIO's default handler.
 */
#include "platform/link_opener.hpp"

#include <gio/gio.h>

namespace brenvo::platform {

shared::Result<void> open_uri(const std::string& uri) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return {};
  // The message is copied before g_error_free; without one the text is "failed".
  std::string text = error != nullptr && error->message != nullptr ? error->message : "failed";
  if (error != nullptr) g_error_free(error);
  return shared::fail(std::move(text));
}

}  // namespace brenvo::platform
