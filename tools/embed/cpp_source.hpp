#pragma once
// Pieces of the generated C++ sources.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "shared/error.hpp"

namespace brenvo::tools {

// A narrow string literal holding exactly these bytes (octal escapes for anything but
// printable ASCII).
std::string cpp_string_literal(std::string_view bytes);

// "constexpr std::uint8_t name[] = {…};" with the bytes in decimal, wrapped.
std::string cpp_byte_array(std::string_view name, std::span<const std::uint8_t> bytes);

// The whole file, read as bytes.
shared::Result<std::string> read_file(const std::filesystem::path& path);

// Writes `content` only when the file differs, so that an unchanged table compiles nothing.
shared::Result<void> write_if_changed(const std::filesystem::path& path, std::string_view content);

}  // namespace brenvo::tools
