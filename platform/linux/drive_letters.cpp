/*
 * Emulates drive letters with symbolic links: a letter becomes a link of that name in a folder
 * under the home directory, pointing at an absolute folder path. Mapping creates the link, and
 * unmapping removes it. Every failure comes back as io_error text.
 */
#include "platform/drive_letters.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/env.hpp"
#include "platform/io_error.hpp"

namespace lumen::platform {
namespace {

std::unexpected<std::string> failure(int error_number) { return std::unexpected(io_error_text(error_number)); }

}  // namespace

std::optional<std::filesystem::path> drive_letters_root() {
  if (auto home = home_dir()) return *home / "Lumenhold Drives";
  return std::nullopt;
}

std::optional<std::filesystem::path> drive_letter_folder(char letter) {
  // Only uppercase A to Z gives a folder; any other character gives none, which map and unmap
  // report as ENOENT.
  if (letter < 'A' || letter > 'Z') return std::nullopt;
  if (auto root = drive_letters_root()) return *root / std::string(1, letter);
  return std::nullopt;
}

bool drive_letter_in_use(char letter) {
  const auto folder = drive_letter_folder(letter);
  struct stat info {};
  // stat follows the link, so a letter counts as in use only while its target can be reached.
  return folder && ::stat(folder->c_str(), &info) == 0;
}

std::expected<void, std::string> map_drive_letter(char letter, const std::filesystem::path& target) {
  const auto folder = drive_letter_folder(letter);
  if (!folder) return failure(ENOENT);
  std::error_code error;
  // An absolute target makes the link resolve the same whatever the working directory.
  const std::filesystem::path absolute = std::filesystem::absolute(target, error);
  if (error) return std::unexpected(io_error_text(error));
  struct stat info {};
  if (::stat(absolute.c_str(), &info) != 0) return std::unexpected(last_io_error_text());
  if (!S_ISDIR(info.st_mode)) return failure(ENOTDIR);
  std::filesystem::create_directories(folder->parent_path(), error);
  if (error) return std::unexpected(io_error_text(error));
  // symlink fails with EEXIST when anything already sits at the letter's name.
  if (::symlink(absolute.c_str(), folder->c_str()) != 0) return std::unexpected(last_io_error_text());
  return {};
}

std::expected<void, std::string> unmap_drive_letter(char letter) {
  const auto folder = drive_letter_folder(letter);
  if (!folder) return failure(ENOENT);
  struct stat info {};
  if (::lstat(folder->c_str(), &info) != 0) return std::unexpected(last_io_error_text());
  // lstat looks at the entry itself, so a real file or folder at the letter's name is refused with
  // EINVAL and not deleted.
  if (!S_ISLNK(info.st_mode)) return failure(EINVAL);
  if (::unlink(folder->c_str()) != 0) return std::unexpected(last_io_error_text());
  return {};
}

}  // namespace lumen::platform
