/*
 * Wraps POSIX file calls: a move-only owner of a descriptor, the stat-based identity and size of a
 * regular file, a checked open for reading, and positioned reads that leave the file offset alone.
 */
#include "core/transfer/local_source.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace lumen {

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    // The descriptor held before is closed first; the result of that close is not seen.
    if (fd_ >= 0) close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

FileHandle::~FileHandle() {
  if (fd_ >= 0) close(fd_);
}

std::expected<FileIdentity, ErrorKind> regular_file_identity(const std::filesystem::path& path) {
  struct stat st {};
  // stat follows links, so a link to a regular file counts as that file.
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::unexpected(ErrorKind::io);
  constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
  // mtime is folded into nanoseconds, e.g. 5 s and 250 ns give 5,000,000,250.
  return FileIdentity{static_cast<std::uint64_t>(st.st_size),
                      static_cast<std::int64_t>(st.st_mtim.tv_sec) * kNanosPerSecond + st.st_mtim.tv_nsec,
                      static_cast<std::uint64_t>(st.st_ino)};
}

std::expected<std::uint64_t, ErrorKind> regular_file_size(const std::filesystem::path& path) {
  const auto identity = regular_file_identity(path);
  if (!identity) return std::unexpected(identity.error());
  return identity->size;
}

// Opened non-blocking so that a FIFO put in the file's place cannot hang the open; the kind is
// checked on the open file before anything is read.
std::expected<FileHandle, ErrorKind> open_for_reading(const std::filesystem::path& path) {
  FileHandle file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.get() < 0) return std::unexpected(ErrorKind::io);
  struct stat st {};
  if (fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::unexpected(ErrorKind::io);
  const int flags = fcntl(file.get(), F_GETFL);
  // Clearing O_NONBLOCK again makes later reads block as usual.
  if (flags < 0 || fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return std::unexpected(ErrorKind::io);
  return file;
}

std::expected<void, ErrorKind> read_exactly_at(const FileHandle& file, std::uint64_t offset, std::span<char> buffer) {
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    const ssize_t got =
        pread(file.get(), buffer.data() + filled, buffer.size() - filled, static_cast<off_t>(offset + filled));
    if (got < 0 && errno == EINTR) continue;
    // 0 means the file ended before the buffer filled.
    if (got <= 0) return std::unexpected(ErrorKind::io);
    filled += static_cast<std::size_t>(got);
  }
  return {};
}

bool has_bytes_from(const FileHandle& file, std::uint64_t offset) {
  char probe = 0;
  for (;;) {
    const ssize_t got = pread(file.get(), &probe, 1, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    // One byte read gives true and end of file (0) false; any error other than EINTR also gives
    // true.
    return got != 0;
  }
}

}  // namespace lumen
