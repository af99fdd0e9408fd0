#include "src/syncfolder/sync_source.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "src/syncfolder/sync_destination.hpp"
#include "src/syncfolder/sync_folder.hpp"

namespace lumen {

std::expected<FileHandle, int> open_sync_source(const std::string& path) {
  const auto root = sync_root_of(path);
  if (!root) return std::unexpected(EINVAL);
  const auto item = open_below_root(*root, path, MissingFolders::stop);
  // The walk's no-follow open meets a link in place of a folder as it meets a file there.
  if (!item) return std::unexpected(item.error() == ENOTDIR ? ELOOP : item.error());
  // Without blocking: a pipe swapped in at the name would otherwise hold the open until a writer came.
  FileHandle file(openat(item->folder.get(), item->name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (file.get() < 0) return std::unexpected(errno);
  struct stat info {};
  if (fstat(file.get(), &info) != 0) return std::unexpected(errno);
  if (!S_ISREG(info.st_mode)) return std::unexpected(EISDIR);
  return file;
}

}  // namespace lumen
