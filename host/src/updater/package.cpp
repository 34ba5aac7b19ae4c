/*
 * Recognises tar.gz update packages and unpacks one into a destination folder with libarchive,
 * refusing members that could lead outside that folder. unpack_installer reads each header,
 * normalizes its path through safe_member_path, checks links by the same rules, rewrites the path
 * to an absolute one under the canonical destination, strips permission bits, and streams file
 * data while counting bytes against the limits. After the archive is written it requires a
 * regular, owner-executable "install" at the top and returns its path. The first bad member stops
 * the work and leaves earlier output in place.
 */
#include "updater/package.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <filesystem>
#include <memory>
#include <system_error>

#include "platform/os_error.hpp"
#include "updater/quoting.hpp"
#include "url/url.hpp"

namespace brenvo::updater {
namespace {

namespace fs = std::filesystem;
using shared::fail;
using shared::Result;

// Deleters for unique_ptr, so each libarchive handle is freed on every early return of
// unpack_installer.
struct ReadDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteDeleter {
  void operator()(archive* a) const { archive_write_free(a); }
};

std::string archive_text(archive* a) {
  const char* text = archive_error_string(a);
  // archive_error_string can give null when no message is set; the fixed text keeps the error
  // message non-empty.
  return text != nullptr ? text : "unknown archive error";
}

// A member that could not be written, with the cause when the disk is full.
shared::ErrorText unpack_failure(std::string_view name, archive* writer) {
  // The cause is "noSpace" only when the writer's errno is one platform::is_full_disk recognizes,
  // and empty otherwise; quoted_bytes shows control bytes in the member name as \xNN.
  return shared::with_cause(
      platform::is_full_disk(archive_errno(writer)) ? "noSpace" : "",
      fail("cannot unpack " + quoted_bytes(name) + ": " + archive_text(writer)));
}

}  // namespace

bool is_tar_gz_package(std::string_view package_url) {
  // A URL that does not parse counts as not tar.gz; only the parsed path is tested, not a query or
  // fragment.
  auto parsed = url::parse_url(package_url);
  if (!parsed) return false;
  const std::string path = parsed.value().pathname();
  return path.ends_with(".tar.gz") || path.ends_with(".tgz");
}

std::optional<std::string> safe_member_path(std::string_view path) {
  // Absolute paths are refused before any splitting, so "/etc" never becomes "etc".
  if (path.empty() || path.front() == '/') return std::nullopt;
  std::string out;
  std::size_t start = 0;
  // Uses <= so the piece after the last slash is examined too; "./a//b/" gives the segments ".",
  // "a", "", "b", "" and the result "a/b".
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    const std::string_view segment = path.substr(start, slash - start);
    // Any ".." refuses the whole path, even one that would stay inside, such as "a/../b".
    if (segment == "..") return std::nullopt;
    // "." and the empty segments of "a//b" or a trailing "/" add nothing.
    if (!segment.empty() && segment != ".") {
      if (!out.empty()) out += '/';
      out += segment;
    }
    start = slash + 1;
  }
  // "." and "./" give "", which callers treat as the top folder rather than as a refusal.
  return out;
}

bool is_safe_link_target(std::string_view target) {
  if (target.empty() || target.front() == '/') return false;
  auto rel = safe_member_path(target);
  // An empty result such as "." or "./" is refused as well, so a link can never name the top
  // folder itself.
  return rel.has_value() && !rel->empty();
}

Result<std::string> unpack_installer(const std::string& archive_path,
                                     const std::string& destination, const UnpackLimits& limits) {
  std::error_code ec;
  // libarchive refuses to write through symbolic links, so the folder is given without any.
  const fs::path root = fs::canonical(destination, ec);
  if (ec) return fail("cannot use the folder " + destination + ": " + ec.message());

  std::unique_ptr<archive, ReadDeleter> reader(archive_read_new());
  std::unique_ptr<archive, WriteDeleter> writer(archive_write_disk_new());
  if (!reader || !writer) return fail("cannot start unpacking the update package");
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  // Permissions are taken from the archive, writing through symbolic links and ".." paths is
  // refused, and an existing file is not overwritten.
  archive_write_disk_set_options(
      writer.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                        ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_NO_OVERWRITE);
  // The archive is read in 64 KiB blocks.
  if (archive_read_open_filename(reader.get(), archive_path.c_str(), 1 << 16) != ARCHIVE_OK) {
    return fail("the update package is not a tar.gz archive: " + archive_text(reader.get()));
  }

  std::uint64_t entries = 0;
  std::uint64_t total = 0;
  while (true) {
    archive_entry* entry = nullptr;
    const int rc = archive_read_next_header(reader.get(), &entry);
    if (rc == ARCHIVE_EOF) break;
    if (rc != ARCHIVE_OK) {
      return fail("the update package cannot be read: " + archive_text(reader.get()));
    }
    // Counted before any other check, so the limit includes members that are later skipped, such
    // as "./".
    if (++entries > limits.max_entries) return fail("the update package has too many members");

    const char* raw_name = archive_entry_pathname(entry);
    const std::string name = raw_name != nullptr ? raw_name : "";
    const auto rel = safe_member_path(name);
    // An absent pathname becomes "", which safe_member_path refuses like any empty name.
    if (!rel) return fail("the update package holds an unsafe path " + quoted_bytes(name));

    const char* hardlink = archive_entry_hardlink(entry);
    const mode_t type = archive_entry_filetype(entry);
    if (hardlink != nullptr) {
      const auto target = safe_member_path(hardlink);
      if (!target || target->empty()) {
        return fail("the update package holds a link leading out: " + quoted_bytes(name));
      }
      // The hard-link target gets the same absolute form under root as member paths, so the link
      // resolves to the member already unpacked there.
      archive_entry_set_hardlink(entry, (root / *target).c_str());
    } else if (type == AE_IFLNK) {
      const char* target = archive_entry_symlink(entry);
      // The target is kept as written: a relative target with no ".." stays beneath the link's own
      // folder, which is inside root.
      if (target == nullptr || !is_safe_link_target(target)) {
        return fail("the update package holds a link leading out: " + quoted_bytes(name));
      }
    } else if (type != AE_IFREG && type != AE_IFDIR) {
      return fail("the update package holds a member that is no file, folder or link: " +
                  quoted_bytes(name));
    }
    if (rel->empty()) continue;  // the entry "./" names the top folder, which exists

    archive_entry_set_pathname(entry, (root / *rel).c_str());
    // No set-user-id, set-group-id or sticky bits, and nothing writable by others.
    archive_entry_set_perm(entry, archive_entry_perm(entry) & 0755);
    if (archive_write_header(writer.get(), entry) != ARCHIVE_OK) {
      return unpack_failure(name, writer.get());
    }
    // Only regular files carry data; folders, symbolic links and hard links need the header alone.
    if (hardlink == nullptr && type == AE_IFREG) {
      const void* block = nullptr;
      std::size_t size = 0;
      la_int64_t offset = 0;
      int data_rc = ARCHIVE_OK;
      while ((data_rc = archive_read_data_block(reader.get(), &block, &size, &offset)) ==
             ARCHIVE_OK) {
        // total sums the decompressed sizes handed out by the reader, so a small gzip that expands
        // greatly is stopped once the sum passes max_total_bytes; the block that crosses the limit
        // is not written.
        total += size;
        if (total > limits.max_total_bytes) {
          return shared::with_cause("tooLarge",
                                    fail("the update package unpacks to more than " +
                                         std::to_string(limits.max_total_bytes) + " bytes"));
        }
        if (archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK) {
          return unpack_failure(name, writer.get());
        }
      }
      // ARCHIVE_EOF marks the end of this member's data; any other code means the read failed and
      // the member may be partly written.
      if (data_rc != ARCHIVE_EOF) {
        return fail("the update package cannot be read: " + archive_text(reader.get()));
      }
    }
    if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK) {
      return unpack_failure(name, writer.get());
    }
  }
  // close can still fail on deferred work, such as final folder permissions; its failure refuses
  // the result even though every member was written.
  if (archive_write_close(writer.get()) != ARCHIVE_OK) {
    return fail("cannot finish unpacking the update package: " + archive_text(writer.get()));
  }

  const fs::path installer = root / "install";
  // symlink_status does not follow links, so an "install" that is a symbolic link fails the
  // regular-file test.
  const fs::file_status status = fs::symlink_status(installer, ec);
  if (ec || status.type() != fs::file_type::regular) {
    return fail("the update package has no program \"install\" at its top");
  }
  // Only the owner's execute bit is tested.
  if ((status.permissions() & fs::perms::owner_exec) == fs::perms::none) {
    return fail("the update package's \"install\" is not executable");
  }
  return installer.string();
}

}  // namespace brenvo::updater
