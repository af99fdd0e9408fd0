/*
 * Implements ensure_private_folder with direct POSIX calls, so each check looks at the folder
 * entry itself.
 */
#include "src/platform/private_folder.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "src/platform/io_error.hpp"

namespace lumen::platform {

std::expected<void, std::string> ensure_private_folder(const std::filesystem::path& folder) {
  // EEXIST is not an error: an existing entry goes on to the checks below.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(last_io_error_text());
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) return std::unexpected(last_io_error_text());
  if (S_ISLNK(info.st_mode) || !S_ISDIR(info.st_mode)) return std::unexpected(io_error_text(ENOTDIR));
  if (info.st_uid != ::geteuid()) return std::unexpected(io_error_text(EPERM));
  // Only group or other bits lead to chmod: 0755 becomes 0700, while 0700 is left alone.
  if ((info.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) return std::unexpected(last_io_error_text());
  return {};
}

}  // namespace lumen::platform
