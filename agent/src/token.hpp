#pragma once
// The access token in control.token: 32 random bytes as 64 lower-case hex digits, readable
// by the owner only. It is never logged or shown.
#include <string>
#include <string_view>

#include "shared/error.hpp"

namespace brenvo::agent {

// The token the file holds when it is one this agent wrote; otherwise a fresh token,
// written atomically with mode 0600. A file open to others is closed to them first.
shared::Result<std::string> load_or_create_token(const std::string& path);

// Whether the file still holds `token`; rewrites it when it is missing or changed, so that
// a deleted token file does not lock the program out of a running agent.
shared::Result<void> keep_token_file(const std::string& path, const std::string& token);

// Compares in time that does not depend on where the texts differ.
bool token_matches(std::string_view expected, std::string_view given);

// 64 lower-case hex digits.
bool is_token_text(std::string_view text);

}  // namespace brenvo::agent
