#pragma once
// Helpers of the updater tests: temporary folders, running tools, minisign keys made with the
// real minisign program, and tar.gz archives written with libarchive.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/test_support.hpp"

namespace brenvo::updater::testing {

using brenvo::testing::TempFolder;

void write_file(const std::string& path, std::string_view content, unsigned mode = 0644);
std::string read_file(const std::string& path);

// Runs a program (looked up in PATH) with its standard output and error on /dev/null and
// gives its exit status, or -1 when it could not run.
int run_tool(const std::vector<std::string>& argv);

// The names in a folder (not recursive), sorted.
std::vector<std::string> folder_entries(const std::string& path);

// Standard Base64 with padding.
std::string base64(std::string_view bytes);

// A minisign key pair made by `minisign -G -W` in its own folder.
class MinisignKey {
 public:
  MinisignKey();
  // The public-key file text and the form the build carries (Base64 of that text).
  const std::string& public_key_file() const { return public_key_; }
  std::string key_text() const;
  // Signs the file with the trusted comment and gives the signature file text. `legacy`
  // signs with the old algorithm "Ed" (minisign -l).
  std::string sign_file(const std::string& path, const std::string& trusted_comment,
                        bool legacy = false) const;
  // Signs bytes (written to a file first).
  std::string sign_bytes(std::string_view bytes, const std::string& trusted_comment,
                         bool legacy = false) const;

 private:
  TempFolder folder_;
  std::string public_key_;
};

// The trusted comment minisign writes by default, with our version field.
std::string trusted_comment(std::uint64_t timestamp, std::string_view file,
                            std::string_view version);

// One member of a test archive.
struct TarMember {
  enum class Kind { kFile, kFolder, kSymlink, kHardlink, kFifo };
  std::string name;
  Kind kind = Kind::kFile;
  std::string content;  // a file's bytes, or a link's target
  unsigned mode = 0644;
};

// A gzip-compressed tar (pax) archive of the members, names written exactly as given.
std::string make_tar_gz(const std::vector<TarMember>& members);

}  // namespace brenvo::updater::testing
