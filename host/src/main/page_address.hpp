#pragma once
// The page's own origin, app://localhost/, and the one rule for what the window may load.
#include <optional>
#include <string>
#include <string_view>

namespace brenvo::main {

inline constexpr std::string_view kPageScheme = "app";
inline constexpr std::string_view kPageOrigin = "app://localhost";

// The address the window opens for a page file of the table ("index.html").
std::string page_address(std::string_view page_path);

// True for an address on the page's own origin. Everything else (web addresses, files,
// other hosts of the scheme, "app://localhost.example/") stays out of the window.
bool is_page_address(std::string_view uri);

// The path of a page address without query and fragment ("/" when it has none); nullopt for
// an address that is not on the page's origin.
std::optional<std::string> page_request_path(std::string_view uri);

}  // namespace brenvo::main
