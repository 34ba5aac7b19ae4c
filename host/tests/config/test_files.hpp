#pragma once
// Helpers of the page-table tests: reading source files and asking openssl for a file's hash.
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace brenvo::config::testing {

inline std::optional<std::string> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The CSP hash source of a file as `openssl dgst -sha256 -binary | base64` gives it.
inline std::string openssl_hash_source(const std::string& path) {
  const std::string command = "openssl dgst -sha256 -binary '" + path + "' | base64 -w0";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return "";
  std::string out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
    out += buffer;
  ::pclose(pipe);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
    out.pop_back();
  return "'sha256-" + out + "'";
}

// Same for a text given directly.
inline std::string openssl_hash_source_of_text(const std::string& text) {
  char name[] = "/tmp/brenvo-config-hash-XXXXXX";
  const int fd = ::mkstemp(name);
  if (fd < 0) return "";
  ::close(fd);
  {
    std::ofstream out(name, std::ios::binary);
    out << text;
  }
  std::string source = openssl_hash_source(name);
  std::remove(name);
  return source;
}

}  // namespace brenvo::config::testing
