#include "platform/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/io_error.hpp"
#include "platform/unique_fd.hpp"
#include "platform/uuid.hpp"

namespace lumen::platform {
namespace {

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// The rename is durable only once the folder's entry is on disk too; a folder that cannot
// be synced (some file systems refuse) does not undo the completed write.
void sync_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

std::expected<void, std::string> write_temporary(const std::filesystem::path& temporary, const std::filesystem::path& path,
                                                 std::string_view bytes, Durability durability, FileBits bits) {
  UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (fd.get() < 0) return std::unexpected(last_io_error_text());
  struct stat existing {};
  if (bits == FileBits::owner_only) {
    // Exactly 0600, whatever the umask took away or an older file had.
    if (::fchmod(fd.get(), 0600) != 0) return std::unexpected(last_io_error_text());
  } else if (::stat(path.c_str(), &existing) == 0) {
    ::fchmod(fd.get(), existing.st_mode & 07777);
  }
  if (!write_all(fd.get(), bytes) || (durability == Durability::durable && ::fsync(fd.get()) != 0)) {
    return std::unexpected(last_io_error_text());
  }
  if (fd.close_now() != 0) return std::unexpected(last_io_error_text());
  return {};
}

// Appended piece by piece: GCC 12 at -O3 takes the chained operator+ for a possibly
// overlapping copy (-Werror=restrict).
std::filesystem::path temporary_beside(const std::filesystem::path& path) {
  std::string name = ".";
  name.append(path.filename().native()).append(".tmp-").append(uuid_v4());
  return path.parent_path() / name;
}

}  // namespace

std::expected<void, std::string> write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                                                   Durability durability, FileBits bits) {
  const std::filesystem::path temporary = temporary_beside(path);
  auto written = write_temporary(temporary, path, bytes, durability, bits);
  if (written && ::rename(temporary.c_str(), path.c_str()) != 0) written = std::unexpected(last_io_error_text());
  if (!written) {
    ::unlink(temporary.c_str());
    return written;
  }
  if (durability == Durability::durable) sync_folder(path.parent_path());
  return {};
}

}  // namespace lumen::platform
