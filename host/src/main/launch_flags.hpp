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

// The testing switch: the web view may be driven by WebDriver. Only the exact value "1" of
// BRENVO_AUTOMATION turns it on.
inline constexpr const char* kAutomationVariable = "BRENVO_AUTOMATION";
bool automation_requested(const std::optional<std::string>& value);

}  // namespace brenvo::main
