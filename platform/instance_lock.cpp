#include "platform/instance_lock.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/io_error.hpp"

namespace lumen::platform {
namespace {

struct flock whole_file(short type) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;  // start 0, length 0: the whole file, however long it grows
  return range;
}

}  // namespace

std::expected<InstanceClaim, std::string> claim_instance_lock(const std::filesystem::path& lock_file) {
  const int fd = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(last_io_error_text());
  // The holder may end between the two questions; then the lock is free to take.
  for (int attempt = 0; attempt < 3; ++attempt) {
    struct flock wanted = whole_file(F_WRLCK);
    if (::fcntl(fd, F_SETLK, &wanted) == 0) return InstanceLock{fd};
    if (errno != EACCES && errno != EAGAIN) break;
    struct flock holder = whole_file(F_WRLCK);
    if (::fcntl(fd, F_GETLK, &holder) != 0) break;
    if (holder.l_type != F_UNLCK) {
      ::close(fd);
      return RunningInstance{holder.l_pid};
    }
  }
  const std::string failure = last_io_error_text();
  ::close(fd);
  return std::unexpected(failure);
}

}  // namespace lumen::platform
