#include "src/machine/openers.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "core/walker.hpp"
#include "platform/drive_letter.hpp"
#include "platform/drive_letters.hpp"
#include "platform/io_error.hpp"
#include "platform/opener.hpp"
#include "platform/trash.hpp"
#include "src/machine/build_info.hpp"
#include "src/machine/sync_folder.hpp"
#include "src/transfers/sync_destination.hpp"
#include "src/transfers/sync_placement.hpp"

namespace lumen {
namespace {

constexpr const char* kInvalidUrlText = "invalid url";
constexpr const char* kOpenLinkFailedText = "Could not open the link.";

// "X:" or "X:" followed by a separator and more: the letter's folder, through the one mapping of
// letters to folders, so the page can open a drive by its name.
std::optional<std::filesystem::path> drive_path(const std::string& path) {
  if (path.size() < 2 || path[1] != ':' || (path.size() > 2 && path[2] != '/' && path[2] != '\\')) return std::nullopt;
  const auto letter = platform::normalise_drive_letter(path.substr(0, 2));
  if (!letter) return std::nullopt;
  auto folder = platform::drive_letter_folder(*letter);
  if (!folder || path.size() <= 3) return folder;
  std::string rest = path.substr(3);
  std::replace(rest.begin(), rest.end(), '\\', '/');
  return *folder / rest;
}

bool names_a_step_aside(const std::filesystem::path& path) {
  return std::any_of(path.begin(), path.end(), [](const std::filesystem::path& part) { return part == "." || part == ".."; });
}

// A path to open or show is taken as it is named: "." or ".." in it would lead out of the folder
// it names (a drive's folder among them) to anywhere on the disk.
std::expected<std::filesystem::path, std::string> absolute_path(const std::string& path) {
  std::error_code error;
  auto absolute = drive_path(path);
  if (!absolute) absolute = std::filesystem::absolute(path, error);
  if (error) return std::unexpected(platform::io_error_text(error));
  if (names_a_step_aside(*absolute)) return std::unexpected(platform::io_error_text(EINVAL));
  return *absolute;
}


std::string without_trailing_slashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Whether a plain file stands where path needs a folder (links followed, as the system would).
bool is_under_a_file(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) != 0 && errno == ENOTDIR;
}

// The item at path in the sync folder, reached from the folder's root one folder at a time
// without following a link: a link inside the sync folder (to a folder elsewhere, or swapped in
// for one meanwhile) never carries a removal out of it.
std::expected<SyncDestination, std::string> item_in_sync_folder(const std::string& path) {
  const auto root = sync_root_of(path);
  if (!root) return std::unexpected(platform::io_error_text(EINVAL));
  auto item = open_below_root(*root, without_trailing_slashes(path), MissingFolders::stop);
  if (!item) return std::unexpected(platform::io_error_text(item.error()));
  return std::move(*item);
}

// The file at path in the sync folder, reached as item_in_sync_folder reaches it; none when it is
// not there. Only "not there" counts as done: a missing file, or a missing folder on its way. The
// walk tells a file on the way from a link there by the same ENOTDIR; a link is no missing folder.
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

// The file goes to the trash only while it still has the stamp the sync pass listed. It passes
// through a name of ours on the way, so the trash is told its real path: that is what the user
// sees there and where a restore puts it back.
CommandResult<bool> trash_if_unchanged(const std::string& path, const LocalStamp& expected) {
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

bool starts_with_web_scheme(std::string_view url) { return url.starts_with("https://") || url.starts_with("http://"); }

std::string_view last_component(std::string_view rel_path) {
  // A relPath joins names with "/" alone: "\\" is a character of a name here.
  const auto cut = rel_path.rfind('/');
  return cut == std::string_view::npos ? rel_path : rel_path.substr(cut + 1);
}

}  // namespace

CommandResult<Null> reveal(std::string path) {
  auto absolute = absolute_path(path);
  if (!absolute) return std::unexpected(absolute.error());
  if (auto shown = platform::show_in_file_manager(*absolute); !shown) return std::unexpected(shown.error());
  return Null{};
}

CommandResult<Null> open_path(std::string path) {
  auto absolute = absolute_path(path);
  if (!absolute) return std::unexpected(absolute.error());
  if (auto opened = platform::open_uri(platform::file_uri(*absolute)); !opened) return std::unexpected(opened.error());
  return Null{};
}

CommandResult<Null> open_url(std::string url) {
  if (!starts_with_web_scheme(url)) return std::unexpected(kInvalidUrlText);
  if (!platform::open_uri(url)) return std::unexpected(kOpenLinkFailedText);
  return Null{};
}

CommandResult<bool> remove_file(std::string path, std::optional<LocalStamp> expected) {
  const auto item = file_if_there(path);
  if (!item) return std::unexpected(item.error());
  if (!*item) return true;
  if (expected) {
    const auto removed = remove_if_unchanged(**item, *expected);
    if (!removed) return std::unexpected(platform::io_error_text(removed.error()));
    return *removed;
  }
  if (::unlinkat((*item)->folder.get(), (*item)->name.c_str(), 0) == 0 || errno == ENOENT) return true;
  return std::unexpected(platform::last_io_error_text());
}

CommandResult<bool> trash_local(std::string path, std::optional<LocalStamp> expected) {
  if (expected) return trash_if_unchanged(without_trailing_slashes(path), *expected);
  auto item = item_in_sync_folder(path);
  if (!item) return std::unexpected(item.error());
  struct stat info {};
  if (::fstatat(item->folder.get(), item->name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return std::unexpected(platform::last_io_error_text());
  }
  const std::filesystem::path shown(without_trailing_slashes(path));
  if (auto trashed = platform::move_to_trash_at(item->folder.get(), item->name, shown); !trashed) {
    return std::unexpected(trashed.error());
  }
  return true;
}

CommandResult<std::vector<LocalFile>> scan_dir(std::string path) {
  std::vector<LocalFile> files = scan_local_files(path);
  std::erase_if(files, [](const LocalFile& file) { return is_customisation_file(last_component(file.relPath)); });
  return files;
}

CommandResult<std::string> app_build() { return app_build_text(); }

}  // namespace lumen
