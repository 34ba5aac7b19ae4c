/*
 * Builds text for generated C++ sources and writes it to disk. Bytes become either a narrow string
 * literal with octal escapes or a decimal uint8_t array. Files are read whole in binary mode. A
 * write is skipped when the content is unchanged; otherwise the content goes to a ".tmp" sibling
 * that is then renamed over the target.
 */
#include "embed/cpp_source.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace brenvo::tools {

std::string cpp_string_literal(std::string_view bytes) {
  std::string out = "\"";
  bool after_octal = false;
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f && c != '"' && c != '\\' && c != '?' &&
        !(after_octal && c >= '0' && c <= '7')) {
      out += c;
      after_octal = false;
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
      after_octal = false;
    } else {
      char escaped[5];
      // Always three octal digits. For example, byte 10 becomes \012 and byte 255 becomes \377.
      std::snprintf(escaped, sizeof escaped, "\\%03o", byte);
      out += escaped;
      after_octal = true;
    }
  }
  out += '"';
  return out;
}

std::string cpp_byte_array(std::string_view name, std::span<const std::uint8_t> bytes) {
  std::string out = "constexpr std::uint8_t " + std::string(name) + "[] = {";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // A line break comes before indices 0, 24, 48 and so on, so each line holds at most 24 values.
    out += (i % 24 == 0) ? "\n    " : " ";
    out += std::to_string(bytes[i]);
    out += ',';
  }
  out += "\n};\n";
  return out;
}

shared::Result<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // errno still holds the reason the open failed, such as a missing file.
  if (!in) return shared::fail("cannot read " + path.string() + ": " + std::strerror(errno));
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) return shared::fail("cannot read " + path.string());
  return content.str();
}

shared::Result<void> write_if_changed(const std::filesystem::path& path, std::string_view content) {
  // Identical content returns without touching the file, so its timestamp stays and nothing that
  // depends on it rebuilds. A failed read (for example, no file yet) goes on to write.
  if (shared::Result<std::string> old = read_file(path); old && old.value() == content) return {};
  std::error_code ec;
  // An error here is ignored through `ec`; a missing directory then shows up as the failure to
  // write the temporary file.
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  const std::filesystem::path temporary = path.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    // Closing before the check makes a failed final flush count as a write failure.
    out.close();
    if (!out) return shared::fail("cannot write " + temporary.string());
  }
  // The target is replaced only by this rename, so a failed write earlier leaves it as it was.
  std::filesystem::rename(temporary, path, ec);
  if (ec) return shared::fail("cannot write " + path.string() + ": " + ec.message());
  return {};
}

}  // namespace brenvo::tools
