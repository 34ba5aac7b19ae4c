#pragma once
#include <string>
#include <string_view>

namespace brenvo::updater {

// Outside bytes made safe to show in an error text: in double quotes, with control
// characters, quotes, backslashes and bytes above 0x7e written as \xNN.
std::string quoted_bytes(std::string_view bytes);

}  // namespace brenvo::updater
