#include "platform/text_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/io_error.hpp"
#include "platform/large_buffer.hpp"
#include "platform/unicode_text.hpp"

namespace lumen::platform {
namespace {

// Reads up to `room` bytes into `data`, until the end of the file; the count read, or -1 with
// errno set.
ssize_t read_into(int fd, char* data, std::size_t room) {
  std::size_t filled = 0;
  while (filled < room) {
    const ssize_t got = ::read(fd, data + filled, room - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  return static_cast<ssize_t>(filled);
}

// Read straight into one buffer sized by the file's length, plus one byte so that the end shows
// without growing it: a file of many megabytes grown piece by piece was copied again at every
// doubling and touched twice the memory. A file that grows meanwhile is still read to its end.
std::expected<std::string, std::string> read_to_end(int fd, std::size_t length) {
  std::string bytes;
  reserve_large_buffer(bytes, length + 1);
  int failure = 0;
  bool more = true;
  std::size_t room = length + 1;
  while (failure == 0 && more) {
    const std::size_t filled = bytes.size();
    bytes.resize_and_overwrite(filled + room, [&](char* data, std::size_t size) {
      const ssize_t got = read_into(fd, data + filled, size - filled);
      if (got < 0) failure = errno;
      const std::size_t added = got < 0 ? 0 : static_cast<std::size_t>(got);
      more = added == size - filled;
      return filled + added;
    });
    room = std::max<std::size_t>(bytes.size(), 1);
  }
  if (failure != 0) return std::unexpected(io_error_text(failure));
  return bytes;
}

}  // namespace

std::expected<std::string, std::string> read_file_bytes(const std::filesystem::path& path) {
  // Non-blocking, so a FIFO in the file's place cannot hang the caller.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::unexpected(last_io_error_text());
  struct stat info {};
  std::expected<std::string, std::string> bytes;
  if (::fstat(fd, &info) != 0) {
    bytes = std::unexpected(last_io_error_text());
  } else if (!S_ISREG(info.st_mode)) {
    bytes = std::unexpected(io_error_text(S_ISDIR(info.st_mode) ? EISDIR : EINVAL));
  } else {
    bytes = read_to_end(fd, static_cast<std::size_t>(std::max<off_t>(info.st_size, 0)));
  }
  ::close(fd);
  return bytes;
}

std::optional<std::string> read_utf8_file(const std::filesystem::path& path) {
  auto bytes = read_file_bytes(path);
  if (!bytes || !is_valid_utf8(*bytes)) return std::nullopt;
  return std::move(*bytes);
}

}  // namespace lumen::platform
