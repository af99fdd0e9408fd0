#include "platform/text_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/io_error.hpp"
#include "platform/unicode_text.hpp"

namespace lumen::platform {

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
    char buffer[8192];
    ssize_t got = 0;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR)) {
      if (got > 0) bytes->append(buffer, static_cast<std::size_t>(got));
    }
    if (got < 0) bytes = std::unexpected(last_io_error_text());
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
