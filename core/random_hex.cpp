/*
 * Fills a buffer from getrandom and writes it as lower-case hex, two characters per byte.
 */
#include "core/random_hex.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "core/hex.hpp"

namespace lumen {

std::expected<std::string, int> random_hex(std::size_t bytes) {
  std::vector<std::uint8_t> random(bytes);
  // A short read fails too.
  if (getrandom(random.data(), random.size(), 0) != static_cast<ssize_t>(random.size())) {
    return std::unexpected(errno);
  }
  return lower_hex(random);
}

}  // namespace lumen
