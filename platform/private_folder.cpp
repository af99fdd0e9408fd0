/*
 * Creates and checks folders and files meant for the current user alone. ensure_private_folder
 * refuses anything that is not a real folder owned by this user. make_private_folder does what it
 * can and reports nothing.
 */
#include "platform/private_folder.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/env.hpp"
#include "platform/io_error.hpp"

namespace lumen::platform {

std::expected<void, std::string> ensure_private_folder(const std::filesystem::path& folder) {
  // An existing entry passes mkdir; the checks below then decide whether it may be used.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(last_io_error_text());
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) return std::unexpected(last_io_error_text());
  if (S_ISLNK(info.st_mode) || !S_ISDIR(info.st_mode)) return std::unexpected(io_error_text(ENOTDIR));
  if (info.st_uid != ::geteuid()) return std::unexpected(io_error_text(EPERM));
  // chmod runs only when group or other bits are set, so an already private folder is left
  // untouched.
  if ((info.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) return std::unexpected(last_io_error_text());
  return {};
}

void make_private_folder(const std::filesystem::path& folder) {
  std::error_code ignored;
  if (folder.has_parent_path()) std::filesystem::create_directories(folder.parent_path(), ignored);
  ::mkdir(folder.c_str(), 0700);
  struct stat info {};
  // Unlike ensure_private_folder, this stat follows links. The owner, setuid, setgid and sticky
  // bits are kept, so 0755 becomes 0700 and 02775 becomes 02700.
  if (::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) != 0) {
    ::chmod(folder.c_str(), info.st_mode & 07700);
  }
}

namespace {

std::optional<std::filesystem::path> made_private(std::optional<std::filesystem::path> folder) {
  if (folder) make_private_folder(*folder);
  return folder;
}

}  // namespace

std::optional<std::filesystem::path> private_config_dir() { return made_private(config_dir()); }

std::optional<std::filesystem::path> private_data_dir() { return made_private(app_data_dir()); }

std::expected<void, std::string> write_private_file(const std::filesystem::path& path, std::string_view bytes,
                                                    Durability durability) {
  return write_file_atomic(path, bytes, durability, FileBits::owner_only);
}

}  // namespace lumen::platform
