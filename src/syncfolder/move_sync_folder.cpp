#include "src/syncfolder/move_sync_folder.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <expected>
#include <optional>

#include "platform/io_error.hpp"
#include "src/syncfolder/sync_destination.hpp"
#include "src/syncfolder/sync_folder.hpp"

namespace lumen {
namespace {

// Whether the folder at `from` holds `to`: a folder cannot be moved into itself.
bool lies_inside(const std::string& to, const std::string& from) { return to.starts_with(from + "/"); }

// The real folder at `from`, reached without a link; none when nothing or no folder is there.
std::expected<std::optional<SyncDestination>, int> folder_at(const std::string& root, const std::string& from) {
  auto source = open_below_root(root, from, MissingFolders::stop);
  if (!source && source.error() == ENOENT) return std::nullopt;
  if (!source) return std::unexpected(source.error());
  struct stat status {};
  if (fstatat(source->folder.get(), source->name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return std::nullopt;
    return std::unexpected(errno);
  }
  if (!S_ISDIR(status.st_mode)) return std::nullopt;
  return std::optional<SyncDestination>(std::move(*source));
}

}  // namespace

CommandResult<bool> move_sync_folder(std::string root, std::string from, std::string to) {
  from = std::string(without_trailing_slashes(from));
  to = std::string(without_trailing_slashes(to));
  const auto sync_root = sync_root_named(from, root);
  if (!sync_root || sync_root != sync_root_named(to, root) || lies_inside(to, from)) {
    return std::unexpected(platform::io_error_text(EINVAL));
  }
  const auto source = folder_at(*sync_root, from);
  if (!source) return std::unexpected(platform::io_error_text(source.error()));
  if (!*source) return false;
  const auto target = open_below_root(*sync_root, to, MissingFolders::make);
  if (!target) return std::unexpected(platform::io_error_text(target.error()));
  if (renameat2((*source)->folder.get(), (*source)->name.c_str(), target->folder.get(), target->name.c_str(),
                RENAME_NOREPLACE) == 0) {
    return true;
  }
  // EEXIST: something is at `to`; ENOENT: `from` went since it was looked at.
  if (errno == EEXIST || errno == ENOENT) return false;
  return std::unexpected(platform::last_io_error_text());
}

}  // namespace lumen
