/*
 * Probes, with a throwaway pipe, whether this process may grow a pipe enough to splice a read
 * reply.
 */
#include "src/drivehost/splice_pipe.hpp"

#include <fcntl.h>
#include <unistd.h>

namespace lumen::drivehost {

bool pipe_can_carry_read_reply(std::size_t reply_bytes) {
  constexpr std::size_t kReplyHeaderBytes = 16;
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  // With 4096-byte pages, a 1 MiB reply wants 12288 + 16 + 1048576 = 1060880 bytes.
  const std::size_t wanted = 3 * page + kReplyHeaderBytes + reply_bytes;
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return false;
  const int size = ::fcntl(ends[0], F_SETPIPE_SZ, static_cast<int>(wanted));
  ::close(ends[0]);
  ::close(ends[1]);
  return size >= 0 && static_cast<std::size_t>(size) >= wanted;
}

}  // namespace lumen::drivehost
