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

bool starts_with_web_scheme(std::string_view url) { return url.starts_with("https://") || url.starts_with("http://"); }

std::string_view last_component(std::string_view rel_path) {
  const auto cut = rel_path.find_last_of("/\\");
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
  const auto root = sync_root_of(path);
  if (!root) return std::unexpected(platform::io_error_text(EINVAL));
  const auto item = open_below_root(*root, path, MissingFolders::stop);
  // Only "not there" counts as done: a missing file, or a missing folder on its way. The walk
  // tells a file on the way from a link there by the same ENOTDIR; a link is no missing folder.
  if (!item && (item.error() == ENOENT || (item.error() == ENOTDIR && is_under_a_file(path)))) return true;
  if (!item) return std::unexpected(platform::io_error_text(item.error() == ENOTDIR ? ELOOP : item.error()));
  if (expected) {
    const auto removed = remove_if_unchanged(*item, *expected);
    if (!removed) return std::unexpected(platform::io_error_text(removed.error()));
    return *removed;
  }
  if (::unlinkat(item->folder.get(), item->name.c_str(), 0) == 0 || errno == ENOENT) return true;
  return std::unexpected(platform::last_io_error_text());
}

CommandResult<Null> trash_local(std::string path) {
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
  return Null{};
}

CommandResult<std::vector<LocalFile>> scan_dir(std::string path) {
  std::vector<LocalFile> files = scan_local_files(path);
  std::erase_if(files, [](const LocalFile& file) { return is_customisation_file(last_component(file.relPath)); });
  return files;
}

CommandResult<std::string> app_build() { return app_build_text(); }

}  // namespace lumen
