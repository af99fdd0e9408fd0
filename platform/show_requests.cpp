/*
 * Runs the show-window handshake over a named pipe. The running instance opens the pipe once with
 * open_show_requests and drains it with take_show_requests, while a later start writes one byte
 * into it with send_show_request.
 */
#include "platform/show_requests.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/io_error.hpp"

namespace lumen::platform {

std::expected<int, std::string> open_show_requests(const std::filesystem::path& pipe) {
  // An existing pipe is accepted here, so the fstat below must confirm that the path really is a
  // FIFO.
  if (::mkfifo(pipe.c_str(), 0600) != 0 && errno != EEXIST) return std::unexpected(last_io_error_text());
  const int fd = ::open(pipe.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::unexpected(last_io_error_text());
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISFIFO(info.st_mode)) {
    ::close(fd);
    return std::unexpected(io_error_text(EINVAL));
  }
  return fd;
}

bool take_show_requests(int fd) {
  bool any = false;
  char buffer[64];
  while (::read(fd, buffer, sizeof buffer) > 0) any = true;
  return any;
}

std::expected<void, std::string> send_show_request(const std::filesystem::path& pipe) {
  // Without a reader the open fails (ENXIO) rather than waiting for one.
  const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::unexpected(last_io_error_text());
  const char request = '\n';
  const bool sent = ::write(fd, &request, 1) == 1;
  const std::string failure = sent ? std::string() : last_io_error_text();
  ::close(fd);
  if (!sent) return std::unexpected(failure);
  return {};
}

}  // namespace lumen::platform
