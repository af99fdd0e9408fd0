#include "src/machine/openers.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <system_error>

#include "core/walker.hpp"
#include "platform/drive_letter.hpp"
#include "platform/drive_letters.hpp"
#include "platform/io_error.hpp"
#include "platform/opener.hpp"
#include "platform/trash.hpp"
#include "src/machine/build_info.hpp"
#include "src/machine/sync_folder.hpp"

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

std::expected<std::filesystem::path, std::string> absolute_path(const std::string& path) {
  if (auto drive = drive_path(path)) return *drive;
  std::error_code error;
  auto absolute = std::filesystem::absolute(path, error);
  if (error) return std::unexpected(platform::io_error_text(error));
  return absolute;
}

// The path with its parent folder resolved (links followed) and its last component kept as it
// is, so a link is trashed itself, never its target. The item must exist.
std::expected<std::filesystem::path, std::string> resolve_trash_item(const std::string& path) {
  auto absolute = absolute_path(path);
  if (!absolute) return absolute;
  std::string text = absolute->native();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  const std::filesystem::path item(text);
  const std::filesystem::path name = item.filename();
  if (name.empty() || name == "." || name == "..") return std::unexpected(platform::io_error_text(EINVAL));
  char resolved[PATH_MAX];
  if (::realpath(item.parent_path().c_str(), resolved) == nullptr) return std::unexpected(platform::last_io_error_text());
  std::filesystem::path final_path = std::filesystem::path(resolved) / name;
  struct stat info {};
  if (::lstat(final_path.c_str(), &info) != 0) return std::unexpected(platform::last_io_error_text());
  return final_path;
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

CommandResult<Null> remove_file(std::string path) {
  if (::unlink(path.c_str()) == 0) return Null{};
  // Only "not there" counts as done: a missing file, or a missing folder on its way.
  if (errno == ENOENT || errno == ENOTDIR) return Null{};
  return std::unexpected(platform::last_io_error_text());
}

CommandResult<Null> trash_local(std::string path) {
  auto item = resolve_trash_item(path);
  if (!item) return std::unexpected(item.error());
  if (auto trashed = platform::move_to_trash(*item); !trashed) return std::unexpected(trashed.error());
  return Null{};
}

CommandResult<std::vector<LocalFile>> scan_dir(std::string path) {
  std::vector<LocalFile> files = scan_local_files(path);
  std::erase_if(files, [](const LocalFile& file) { return is_customisation_file(last_component(file.relPath)); });
  return files;
}

CommandResult<std::string> app_build() { return app_build_text(); }

}  // namespace lumen
