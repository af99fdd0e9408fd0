// Link seam for command tests that must reach no service at all: default_api_base() names a
// loopback port that this process holds bound and never listens on, so every connection to it
// is refused at once and no other program can take the port meanwhile.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <string>

#include "core/api_base.hpp"

namespace lumen {
namespace {

// The socket stays open until the process ends; 0 when none could be bound, which curl refuses too.
int held_refusing_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return 0;
  }
  return ntohs(address.sin_port);
}

}  // namespace

std::string default_api_base() {
  static const int port = held_refusing_port();
  return "http://127.0.0.1:" + std::to_string(port) + "/api";
}

}  // namespace lumen
