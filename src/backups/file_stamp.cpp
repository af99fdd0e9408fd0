/*
 * Reads a file's device, inode, size and modification and change times with stat, following links.
 */
#include "src/backups/file_stamp.hpp"

#include <sys/stat.h>

namespace lumen {
namespace {

std::int64_t nanoseconds(const timespec& time) {
  // Whole nanoseconds since the epoch: 2 s and 5 ns give 2000000005.
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

}  // namespace

std::optional<FileStamp> stamp_of(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileStamp{st.st_dev, st.st_ino, st.st_size, nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
}

}  // namespace lumen
