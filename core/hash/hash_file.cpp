/*
 * Hashes a file with BLAKE3. It opens the file without blocking, confirms through fstat that it is
 * a regular file, then clears O_NONBLOCK so the read loop reads normally. The descriptor is held
 * in a platform::UniqueFd, and the digest is returned as lower-case hex through lower_hex.
 */
#include "core/hash/hash_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <vector>

#include <blake3.h>

#include "core/hex.hpp"
#include "platform/unique_fd.hpp"

namespace lumen {
namespace {

constexpr std::size_t kChunk = 65'536;

std::error_code last_error() { return {errno, std::generic_category()}; }

// Non-blocking so that a FIFO without a writer cannot hang the open; the kind is checked
// before anything is read.
std::expected<void, std::error_code> check_regular_file(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return std::unexpected(last_error());
  // A folder gets is_a_directory, and any other kind that is not a regular file gets
  // invalid_argument.
  if (S_ISDIR(st.st_mode)) return std::unexpected(std::make_error_code(std::errc::is_a_directory));
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return std::unexpected(last_error());
  return {};
}

}  // namespace

std::expected<std::string, std::error_code> hash_file(const std::filesystem::path& path) {
  const platform::UniqueFd file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (file.get() < 0) return std::unexpected(last_error());
  if (auto checked = check_regular_file(file.get()); !checked) return std::unexpected(checked.error());
  // The result of this sequential-access hint is ignored; it only advises readahead.
  posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

  blake3_hasher hasher;
  blake3_hasher_init(&hasher);
  std::vector<std::uint8_t> buffer(kChunk);
  for (;;) {
    const ssize_t got = read(file.get(), buffer.data(), buffer.size());
    // A failed read ends the hash with that read's errno; a return of 0 is the end of the file.
    if (got < 0) return std::unexpected(last_error());
    if (got == 0) break;
    blake3_hasher_update(&hasher, buffer.data(), static_cast<std::size_t>(got));
  }
  std::array<std::uint8_t, BLAKE3_OUT_LEN> digest{};
  blake3_hasher_finalize(&hasher, digest.data(), digest.size());
  return lower_hex(digest);
}

}  // namespace lumen
