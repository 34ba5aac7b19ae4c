#pragma once
// What the command line and the environment switch at start.
#include <optional>
#include <span>
#include <string>

namespace brenvo::main {

// The flag of the start-at-sign-in entry: keeps the window hidden at start.
inline constexpr std::string_view kBackgroundFlag = "--background";

// True when one whole argument (the program path included) equals "--background" exactly.
bool has_background_flag(std::span<const std::string> arguments);

// The two options that only print and end with 0, before anything else starts: no display,
// bus, lock, window or agent is touched, and a running copy is not woken.
inline constexpr std::string_view kHelpFlag = "--help";
inline constexpr std::string_view kVersionFlag = "--version";
enum class PrintRequest { none, help, version };

// The first argument after the program path that equals "--help" or "--version" exactly.
PrintRequest print_request(std::span<const std::string> arguments);

// What each request prints, with its line feed: the usage with every option there is, or
// the product name and version.
std::string usage_text();
std::string version_text(std::string_view product_name, std::string_view version);

// The testing switch: the web view may be driven by WebDriver. Only the exact value "1" of
// BRENVO_AUTOMATION turns it on.
inline constexpr const char* kAutomationVariable = "BRENVO_AUTOMATION";
bool automation_requested(const std::optional<std::string>& value);

}  // namespace brenvo::main
