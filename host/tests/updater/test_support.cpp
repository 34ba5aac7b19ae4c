/*
 * Helpers for the updater tests: file reading and writing, running an external tool silently,
 * listing a folder, Base64, minisign keys and tar.gz archives. MinisignKey drives the minisign
 * program through run_tool. Its constructor makes a key pair in its own temporary folder and keeps
 * the public-key file text. Signing writes the signature next to the signed file, reads it back
 * and deletes it. make_tar_gz builds the archive in memory: libarchive writes through a callback
 * that appends to a string.
 */
#include "test_support.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <sodium.h>

// Handed to posix_spawnp so the tool inherits this process's environment, including the PATH used
// to find it.
extern char** environ;  // NOLINT

namespace brenvo::updater::testing {

namespace fs = std::filesystem;

// The inner block closes the stream before chmod, so all bytes are flushed first. A failed write
// throws, but the result of chmod is not checked. Until chmod runs, the file has the default mode
// that the umask allows.
void write_file(const std::string& path, std::string_view content, unsigned mode) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
  }
  ::chmod(path.c_str(), static_cast<mode_t>(mode));
}

// A file that cannot be opened gives an empty string, not an error.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// argv is copied so data() gives writable char pointers that stay valid until posix_spawnp
// returns. The list must end with a null pointer, and args[0] is the program name looked up in
// PATH.
int run_tool(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  std::vector<std::string> owned = argv;
  for (auto& a : owned)
    args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // All three standard streams go to /dev/null, so the tool neither waits on the test's input nor
  // writes into its output.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // posix_spawnp returns an error number instead of setting errno. Any failure to start maps to
  // -1.
  const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  // Retries the wait until it reports the child, so an interrupted wait does not lose the exit
  // status.
  while (::waitpid(pid, &status, 0) < 0) {
  }
  // A child ended by a signal has no exit status and also gives -1, the same as one that never
  // started.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> folder_entries(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(path)) {
    names.push_back(entry.path().filename().string());
  }
  // Sorted so tests can compare against fixed vectors whatever order the directory lists its
  // entries in.
  std::sort(names.begin(), names.end());
  return names;
}

MinisignKey::MinisignKey() {
  const std::string pub = folder_.file("key.pub");
  const std::string sec = folder_.file("key.sec");
  // -G makes the pair without a password (-W) into the named files. A failure throws, so no key
  // object exists without its files.
  if (run_tool({"minisign", "-G", "-W", "-p", pub, "-s", sec}) != 0) {
    throw std::runtime_error("minisign -G failed");
  }
  public_key_ = read_file(pub);
}

std::string MinisignKey::key_text() const {
  // The build carries the whole public-key file text Base64-encoded, not only the key line inside
  // it.
  return base64(public_key_);
}

std::string base64(std::string_view bytes) {
  // The encoded length includes room for the terminating NUL that sodium_bin2base64 writes, and
  // pop_back drops it. For example, 3 bytes need 4 characters plus the NUL, so the string is 5
  // long and then 4.
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();
  return out;
}

std::string MinisignKey::sign_file(const std::string& path, const std::string& comment,
                                   bool legacy) const {
  // The signature goes to path + ".minisig" through -x, and -t sets the trusted comment. The file
  // is removed after reading, so only its text is left.
  const std::string sig = path + ".minisig";
  std::vector<std::string> argv{"minisign", "-S", "-s",   folder_.file("key.sec"), "-m", path, "-x",
                                sig,        "-t", comment};
  if (legacy) argv.push_back("-l");
  if (run_tool(argv) != 0) throw std::runtime_error("minisign -S failed");
  std::string text = read_file(sig);
  fs::remove(sig);
  return text;
}

std::string MinisignKey::sign_bytes(std::string_view bytes, const std::string& comment,
                                    bool legacy) const {
  // One counter shared by every key and thread gives each call its own data file name, so
  // concurrent signings never overwrite each other's input. The data files stay until the key's
  // folder goes.
  static std::atomic<int> counter{0};
  const std::string path = folder_.file("data-" + std::to_string(++counter));
  write_file(path, bytes);
  return sign_file(path, comment, legacy);
}

std::string trusted_comment(std::uint64_t timestamp, std::string_view file,
                            std::string_view version) {
  // For example, (5, "p", "1.2.4") gives "timestamp:5\tfile:p\tversion:1.2.4", with fields
  // separated by tabs.
  return "timestamp:" + std::to_string(timestamp) + "\tfile:" + std::string(file) +
         "\tversion:" + std::string(version);
}

std::string make_tar_gz(const std::vector<TarMember>& members) {
  std::string out;
  archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  // The open and close callbacks are null, and the user pointer is the output string that the
  // write callback appends each block to.
  archive_write_open(
      a, &out, nullptr,
      [](archive*, void* user, const void* buffer, std::size_t length) -> la_ssize_t {
        static_cast<std::string*>(user)->append(static_cast<const char*>(buffer), length);
        return static_cast<la_ssize_t>(length);
      },
      nullptr);
  for (const TarMember& m : members) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, m.name.c_str());
    archive_entry_set_perm(e, static_cast<mode_t>(m.mode));
    // Every entry gets the same fixed modification time instead of the current clock.
    archive_entry_set_mtime(e, 1700000000, 0);
    switch (m.kind) {
      case TarMember::Kind::kFile:
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_size(e, static_cast<la_int64_t>(m.content.size()));
        break;
      case TarMember::Kind::kFolder:
        archive_entry_set_filetype(e, AE_IFDIR);
        break;
      case TarMember::Kind::kSymlink:
        archive_entry_set_filetype(e, AE_IFLNK);
        archive_entry_set_symlink(e, m.content.c_str());
        break;
      // A hard link is typed as a regular file naming its target, with no size set, so it carries
      // no data.
      case TarMember::Kind::kHardlink:
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_hardlink(e, m.content.c_str());
        break;
      case TarMember::Kind::kFifo:
        archive_entry_set_filetype(e, AE_IFIFO);
        break;
    }
    archive_write_header(a, e);
    // Only regular files with content get a body. Folders, links and fifos are headers alone.
    if (m.kind == TarMember::Kind::kFile && !m.content.empty()) {
      archive_write_data(a, m.content.data(), m.content.size());
    }
    archive_entry_free(e);
  }
  // Closing flushes the gzip stream's last bytes through the callback, so out is complete only
  // after this call.
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

}  // namespace brenvo::updater::testing
