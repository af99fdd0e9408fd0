/*
 * Removes a sync folder file through the folder holding it, reached without following links.
 * Without a stamp the file is unlinked outright; with one, only through the check and set-aside of
 * remove_if_unchanged.
 */
#include "src/syncfolder/remove_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/io_error.hpp"
#include "src/syncfolder/sync_item.hpp"
#include "src/syncfolder/sync_placement.hpp"

namespace lumen {

CommandResult<bool> remove_file(std::string path, std::optional<ExpectedStamp> expected) {
  const auto item = file_if_there(path);
  if (!item) return std::unexpected(item.error());
  if (!*item) return true;
  if (expected) {
    const auto removed = remove_if_unchanged(**item, *expected);
    if (!removed) return std::unexpected(platform::io_error_text(removed.error()));
    return *removed;
  }
  // ENOENT here means the file went between the walk and the unlink, which still counts as
  // removed.
  if (::unlinkat((*item)->folder.get(), (*item)->name.c_str(), 0) == 0 || errno == ENOENT) return true;
  return std::unexpected(platform::last_io_error_text());
}

}  // namespace lumen
