#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace lumen {

// The account's folder in the cache root; none when the account's id makes no folder name.
std::optional<std::filesystem::path> account_cache_folder(const std::filesystem::path& root,
                                                          const std::string& account);

// Makes the account's folder in the cache root and returns it. The root, the folder and the files
// in both become the user's alone (0700 and 0600), also where an earlier version made them open
// to others. Fails with a text when the folder cannot be made, is a link or is not the user's, or
// the account's id makes no folder name.
std::expected<std::filesystem::path, std::string> private_account_cache(const std::filesystem::path& root,
                                                                        const std::string& account);

// private_account_cache, ready for the account's drive: the account's unsent changes that drives
// kept in the root before each account had a folder move into it.
std::expected<std::filesystem::path, std::string> prepare_account_cache(const std::filesystem::path& root,
                                                                        const std::string& account);

}  // namespace lumen
