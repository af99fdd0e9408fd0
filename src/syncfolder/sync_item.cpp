#include "src/syncfolder/sync_item.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "platform/io_error.hpp"
#include "src/syncfolder/sync_folder.hpp"

namespace lumen {
namespace {

// Whether a plain file stands where path needs a folder (links followed, as the system would).
bool is_under_a_file(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) != 0 && errno == ENOTDIR;
}

}  // namespace

std::expected<SyncDestination, std::string> item_in_sync_folder(const std::string& path) {
  const auto root = sync_root_of(path);
  if (!root) return std::unexpected(platform::io_error_text(EINVAL));
  auto item = open_below_root(*root, std::string(without_trailing_slashes(path)), MissingFolders::stop);
  if (!item) return std::unexpected(platform::io_error_text(item.error()));
  return std::move(*item);
}

// The walk tells a file on the way from a link there by the same ENOTDIR; a link is no missing folder.
std::expected<std::optional<SyncDestination>, std::string> file_if_there(const std::string& path) {
  const auto root = sync_root_of(path);
  if (!root) return std::unexpected(platform::io_error_text(EINVAL));
  auto item = open_below_root(*root, path, MissingFolders::stop);
  if (!item && (item.error() == ENOENT || (item.error() == ENOTDIR && is_under_a_file(path)))) {
    return std::optional<SyncDestination>();
  }
  if (!item) return std::unexpected(platform::io_error_text(item.error() == ENOTDIR ? ELOOP : item.error()));
  return std::optional<SyncDestination>(std::move(*item));
}

}  // namespace lumen
