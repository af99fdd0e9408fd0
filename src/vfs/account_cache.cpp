#include "src/vfs/account_cache.hpp"

#include <sys/stat.h>

#include "src/vfs/cache.hpp"
#include "src/vfs/unsent_record.hpp"

namespace lumen {
namespace {

// The cache holds the content of the user's files. Links are left as they are.
bool make_private(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error || ::chmod(folder.c_str(), 0700) != 0) return false;
  constexpr auto kPrivate = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    std::error_code ignored;
    const auto status = entry.symlink_status(ignored);
    if (std::filesystem::is_regular_file(status) && status.permissions() != kPrivate) {
      ::chmod(entry.path().c_str(), 0600);
    }
  }
  return true;
}

}  // namespace

std::optional<std::filesystem::path> account_cache_folder(const std::filesystem::path& root,
                                                          const std::string& account) {
  const auto name = account_cache_folder_name(account);
  if (!name) return std::nullopt;
  return root / *name;
}

std::expected<std::filesystem::path, std::string> prepare_account_cache(const std::filesystem::path& root,
                                                                        const std::string& account) {
  const auto folder = account_cache_folder(root, account);
  if (!folder || !make_private(root) || !make_private(*folder)) {
    return std::unexpected(std::string("Could not prepare the drive cache."));
  }
  take_account_unsent(root, *folder, account);
  return *folder;
}

}  // namespace lumen
