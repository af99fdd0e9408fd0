/*
 * Reads a whole file through one descriptor, so the regular-file test and the read apply to the
 * same opened file.
 */
#include "src/platform/text_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "src/platform/unicode_text.hpp"

namespace lumen::platform {

std::optional<std::string> read_utf8_file(const std::filesystem::path& path) {
  // O_NONBLOCK keeps open from waiting on a FIFO; fstat then rejects it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  std::optional<std::string> text;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    std::string bytes;
    char buffer[8192];
    ssize_t got = 0;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR)) {
      if (got > 0) bytes.append(buffer, static_cast<std::size_t>(got));
    }
    // got ends at 0 only at end of file; a read error leaves text empty.
    if (got == 0 && is_valid_utf8(bytes)) text = std::move(bytes);
  }
  ::close(fd);
  return text;
}

}  // namespace lumen::platform
