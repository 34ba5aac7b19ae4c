#pragma once
// Files and folders that only this user can reach from the moment they exist, and a
// read-only view of a whole file without reading it into memory.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/unique_fd.hpp"
#include "shared/error.hpp"

namespace brenvo::platform {

// mkdir with mode 0700: never takes over a folder, file or link already at `path`.
shared::Result<void> create_private_folder(const std::string& path);

// A file made new for writing, mode 0600, closed with the object.
class PrivateFile {
 public:
  // Fails when anything, a symbolic link included, is already at `path`.
  static shared::Result<PrivateFile> create(const std::string& path);

  // Writes all of `bytes`, however many calls it takes.
  shared::Result<void> write(std::string_view bytes);
  // Closes the file and reports what the close reports.
  shared::Result<void> close();

 private:
  explicit PrivateFile(int fd) : fd_(fd) {}
  UniqueFd fd_;
};

// A whole regular file mapped read-only.
class MappedFile {
 public:
  // Fails when `path` is not a regular file or is larger than `max_bytes` (the text then
  // names the limit).
  static shared::Result<MappedFile> open(const std::string& path, std::uint64_t max_bytes);

  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  const unsigned char* data() const { return static_cast<const unsigned char*>(data_); }
  std::size_t size() const { return size_; }

 private:
  MappedFile(void* data, std::size_t size) : data_(data), size_(size) {}
  void* data_ = nullptr;  // null for an empty file, which cannot be mapped
  std::size_t size_ = 0;
};

}  // namespace brenvo::platform
