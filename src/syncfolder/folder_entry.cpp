/*
 * Works on names inside an already-open folder descriptor: stamp_there looks at what is at a name
 * without following links, and move_unless_taken renames only onto a free name.
 */
#include "src/syncfolder/folder_entry.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/transfer/local_source.hpp"

namespace lumen {

std::expected<LocalStamp, int> stamp_there(int folder, const std::string& name) {
  // With O_NOFOLLOW, O_PATH opens a symbolic link itself rather than its target, so fstat sees the
  // link and it fails the plain-file check.
  const FileHandle there(openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (there.get() < 0) return std::unexpected(errno);
  struct stat status {};
  if (fstat(there.get(), &status) != 0) return std::unexpected(errno);
  if (!S_ISREG(status.st_mode)) return std::unexpected(EISDIR);
  return local_stamp(status);
}

std::expected<bool, int> move_unless_taken(int folder, const std::string& from, const std::string& to) {
  if (renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) return false;
  if (errno != EINVAL) return std::unexpected(errno);
  // A file system that cannot rename without replacing still refuses a link over a taken name.
  if (linkat(folder, from.c_str(), folder, to.c_str(), 0) != 0) {
    if (errno == EEXIST) return false;
    return std::unexpected(errno);
  }
  unlinkat(folder, from.c_str(), 0);
  return true;
}

}  // namespace lumen
