/*
 * Removes a folder below a sync folder only when it is empty. The root is first checked against
 * the path. Then the folder's parent is reached without following links, and the last name is
 * removed from that parent with rmdir semantics.
 */
#include "src/syncfolder/remove_empty_folder.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/io_error.hpp"
#include "src/syncfolder/sync_folder.hpp"
#include "src/syncfolder/sync_destination.hpp"

namespace lumen {

CommandResult<bool> remove_empty_folder(std::string path, std::string root) {
  const auto sync_root = sync_root_named(path, root);
  if (!sync_root) return std::unexpected(platform::io_error_text(EINVAL));
  const auto folder = open_below_root(*sync_root, path, MissingFolders::stop);
  if (!folder) {
    // A missing folder anywhere on the way means there is nothing to remove, so the answer is
    // false rather than an error.
    if (folder.error() == ENOENT) return false;
    return std::unexpected(platform::io_error_text(folder.error()));
  }
  // rmdir of a link fails with ENOTDIR rather than following it.
  if (unlinkat(folder->folder.get(), folder->name.c_str(), AT_REMOVEDIR) == 0) return true;
  // ENOTEMPTY and EEXIST both report a folder that still holds entries, and ENOENT one that went
  // meanwhile; none of these is a failure.
  if (errno == ENOTEMPTY || errno == EEXIST || errno == ENOENT) return false;
  return std::unexpected(platform::last_io_error_text());
}

}  // namespace lumen
