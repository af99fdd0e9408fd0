#include "src/syncfolder/trash_local.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/io_error.hpp"
#include "platform/trash.hpp"
#include "src/syncfolder/sync_item.hpp"
#include "src/syncfolder/sync_placement.hpp"

namespace lumen {
namespace {

// The file goes to the trash only while it still has the stamp the sync pass listed. It passes
// through a name of ours on the way, so the trash is told its real path: that is what the user
// sees there and where a restore puts it back.
CommandResult<bool> trash_if_unchanged(const std::string& path, const ExpectedStamp& expected) {
  const auto item = file_if_there(path);
  if (!item) return std::unexpected(item.error());
  if (!*item) return true;
  const std::filesystem::path shown(path);
  const auto trashed = take_away_if_unchanged(
      **item, expected, [&](int folder, const std::string& aside_name) -> std::expected<void, int> {
        const auto moved = platform::move_to_trash_at(folder, aside_name, shown);
        if (!moved) return std::unexpected(platform::os_error_number(moved.error()));
        return {};
      });
  if (!trashed) return std::unexpected(platform::io_error_text(trashed.error()));
  return *trashed;
}

}  // namespace

CommandResult<bool> trash_local(std::string path, std::optional<ExpectedStamp> expected) {
  const std::string named(without_trailing_slashes(path));
  if (expected) return trash_if_unchanged(named, *expected);
  auto item = item_in_sync_folder(path);
  if (!item) return std::unexpected(item.error());
  struct stat info {};
  if (::fstatat(item->folder.get(), item->name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return std::unexpected(platform::last_io_error_text());
  }
  if (auto trashed = platform::move_to_trash_at(item->folder.get(), item->name, named); !trashed) {
    return std::unexpected(trashed.error());
  }
  return true;
}

}  // namespace lumen
