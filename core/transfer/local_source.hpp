#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>

#include "core/error_kind.hpp"

namespace lumen {

// An open local file; closed when the handle goes.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(int fd) : fd_(fd) {}
  FileHandle(FileHandle&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle();

  int get() const { return fd_; }
  // Gives up ownership, for a caller that must see the result of close.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

// What tells a later call that a file is still the one an earlier call saw.
struct FileIdentity {
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of the regular file at path (links followed); io when it cannot be inspected or
// is anything but a regular file.
std::expected<FileIdentity, ErrorKind> regular_file_identity(const std::filesystem::path& path);

// The size of the regular file at path, by the same rules.
std::expected<std::uint64_t, ErrorKind> regular_file_size(const std::filesystem::path& path);

// Opens an existing regular file for reading; io when that is not possible.
std::expected<FileHandle, ErrorKind> open_for_reading(const std::filesystem::path& path);

// Fills the buffer from offset on; io on a read error or when the file ends before it is full.
std::expected<void, ErrorKind> read_exactly_at(const FileHandle& file, std::uint64_t offset, std::span<char> buffer);

// True when the file holds at least one byte at or past offset, i.e. it grew beyond a size read
// earlier; a read error counts as true, so the caller never confirms content it cannot vouch for.
bool has_bytes_from(const FileHandle& file, std::uint64_t offset);

}  // namespace lumen
