/*
 * Creates private folders and files with calls that refuse to reuse anything already present, and
 * maps whole regular files read-only. PrivateFile owns a descriptor through UniqueFd; MappedFile
 * owns a mapping that it releases with munmap. PrivateFile::write must come before close, which
 * hands the descriptor over to the system's close.
 */
#include "platform/private_file.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/os_error.hpp"

namespace brenvo::platform {
namespace {

shared::ErrorText last_error() {
  return shared::fail(os_error_text(errno));
}

}  // namespace

shared::Result<void> create_private_folder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0) return last_error();
  return {};
}

shared::Result<PrivateFile> PrivateFile::create(const std::string& path) {
  // O_EXCL together with O_NOFOLLOW makes creation fail on any existing file or link rather than
  // write through it.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return last_error();
  return PrivateFile(fd);
}

shared::Result<void> PrivateFile::write(std::string_view bytes) {
  if (fd_.get() < 0) return shared::fail(os_error_text(EBADF));
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return last_error();
    // A write of zero bytes would loop forever, so it ends the call.
    if (n == 0) return shared::fail("write zero");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

shared::Result<void> PrivateFile::close() {
  if (fd_.get() < 0) return shared::fail(os_error_text(EBADF));
  const int rc = ::close(fd_.release());
  // On Linux, close releases the descriptor even when interrupted, so a retry could close an
  // unrelated one.
  if (rc != 0 && errno != EINTR) return last_error();  // after EINTR the file is closed
  return {};
}

shared::Result<MappedFile> MappedFile::open(const std::string& path, std::uint64_t max_bytes) {
  // Not waited for: a FIFO opens at once and is refused below.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return last_error();
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    auto error = last_error();
    ::close(fd);
    return error;
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    return shared::fail("not a regular file");
  }
  const auto size = static_cast<std::uint64_t>(info.st_size);
  if (size > max_bytes) {
    ::close(fd);
    return shared::fail("larger than " + std::to_string(max_bytes) + " bytes");
  }
  // mmap refuses a zero length, so an empty file gives an empty view without a mapping.
  if (size == 0) {
    ::close(fd);
    return MappedFile(nullptr, 0);
  }
  void* data = ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_PRIVATE, fd, 0);
  auto error = data == MAP_FAILED ? last_error() : shared::ErrorText{};
  ::close(fd);  // the mapping stays valid without the descriptor
  if (data == MAP_FAILED) return error;
  return MappedFile(data, static_cast<std::size_t>(size));
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    // The current mapping is released before the other's is taken over; the other is left empty,
    // so its destructor does nothing.
    if (data_ != nullptr) ::munmap(data_, size_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

MappedFile::~MappedFile() {
  if (data_ != nullptr) ::munmap(data_, size_);
}

}  // namespace brenvo::platform
