/*
 * Compares two regular files byte by byte. Each is opened read-only without following a link and
 * checked to be a regular file. Sizes taken at open decide first; then both are read side by side
 * in 64 KiB chunks until a chunk differs or comes back short.
 */
#include "src/syncfolder/same_content.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <expected>

#include "core/transfer/local_source.hpp"
#include "platform/io_error.hpp"

namespace lumen {
namespace {

struct OpenFile {
  FileHandle handle;
  off_t size = 0;
};

CommandResult<OpenFile> open_plain(const std::string& path) {
  // O_NOFOLLOW makes a link at the last name fail the open. O_NONBLOCK keeps a FIFO from blocking
  // the open, so the S_ISREG check can refuse it.
  OpenFile file{FileHandle(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK)), 0};
  if (file.handle.get() < 0) return std::unexpected(platform::last_io_error_text());
  struct stat info {};
  if (fstat(file.handle.get(), &info) != 0) return std::unexpected(platform::last_io_error_text());
  if (!S_ISREG(info.st_mode)) return std::unexpected("Not a file.");
  file.size = info.st_size;
  return file;
}

// Fills as much of the buffer as the file still has: fewer bytes only at its end.
CommandResult<std::size_t> read_full(const FileHandle& file, std::span<char> buffer) {
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    const ssize_t got = ::read(file.get(), buffer.data() + filled, buffer.size() - filled);
    // A read interrupted by a signal is retried rather than reported.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(platform::last_io_error_text());
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  return filled;
}

}  // namespace

CommandResult<bool> same_content(std::string path, std::string otherPath) {
  auto one = open_plain(path);
  if (!one) return std::unexpected(one.error());
  auto other = open_plain(otherPath);
  if (!other) return std::unexpected(other.error());
  if (one->size != other->size) return false;
  constexpr std::size_t kChunk = 64 * 1024;
  std::array<char, kChunk> left{};
  std::array<char, kChunk> right{};
  for (;;) {
    const auto a = read_full(one->handle, left);
    if (!a) return std::unexpected(a.error());
    const auto b = read_full(other->handle, right);
    if (!b) return std::unexpected(b.error());
    // Comparing the counts catches a file that grew or shrank after fstat, since memcmp covers
    // only the bytes both reads returned.
    if (*a != *b || std::memcmp(left.data(), right.data(), *a) != 0) return false;
    // A short chunk with equal bytes means both ends were reached. A file of exactly 65536 bytes
    // fills the first chunk, and the second pass reads 0 and 0, which ends the loop.
    if (*a < kChunk) return true;
  }
}

}  // namespace lumen
