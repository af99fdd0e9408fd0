#include "src/vfs/account_cache.hpp"

#include <sys/stat.h>

#include "platform/private_folder.hpp"
#include "src/vfs/cache.hpp"
#include "src/vfs/unsent_record.hpp"

namespace lumen {
namespace {

// The cache holds the content of the user's files. Links in it are left as they are.
void make_files_private(const std::filesystem::path& folder) {
  std::error_code error;
  constexpr auto kPrivate = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    std::error_code ignored;
    const auto status = entry.symlink_status(ignored);
    if (std::filesystem::is_regular_file(status) && status.permissions() != kPrivate) {
      ::chmod(entry.path().c_str(), 0600);
    }
  }
}

// The root is where the program keeps its cache, links and all.
bool make_root_private(const std::filesystem::path& root) {
  std::error_code error;
  std::filesystem::create_directories(root, error);
  if (error || ::chmod(root.c_str(), 0700) != 0) return false;
  make_files_private(root);
  return true;
}

// An account's folder is the program's own making: a link in its place was put there to have the
// cache written, and made private, somewhere else.
bool make_account_folder_private(const std::filesystem::path& folder) {
  if (!platform::ensure_private_folder(folder)) return false;
  make_files_private(folder);
  return true;
}

}  // namespace

std::optional<std::filesystem::path> account_cache_folder(const std::filesystem::path& root,
                                                          const std::string& account) {
  const auto name = account_cache_folder_name(account);
  if (!name) return std::nullopt;
  return root / *name;
}

std::expected<std::filesystem::path, std::string> private_account_cache(const std::filesystem::path& root,
                                                                        const std::string& account) {
  const auto folder = account_cache_folder(root, account);
  if (!folder || !make_root_private(root) || !make_account_folder_private(*folder)) {
    return std::unexpected(std::string("Could not prepare the drive cache."));
  }
  return *folder;
}

std::expected<std::filesystem::path, std::string> prepare_account_cache(const std::filesystem::path& root,
                                                                        const std::string& account) {
  auto folder = private_account_cache(root, account);
  if (folder) take_account_unsent(root, *folder, account);
  return folder;
}

}  // namespace lumen
