#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <set>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumen {

// The drive's cache: under the cache root, one flat folder per account, with one file per cloud
// file named from its id. The root's own files are what drives kept there before each account
// had a folder of its own.

// app_data_dir/cache, the cache root, or "no local app data folder". Not created here.
std::expected<std::filesystem::path, std::string> cache_dir();

// The name of the account's folder in the cache root: "account." and the account's id with every
// byte other than A-Z, a-z, 0-9 and "-" written as "_" and two hex digits. One-to-one, so no two
// accounts share a folder, and a single plain name whatever the id holds; the dot keeps it apart
// from every name a cache file can have. None when the id is too long to make a name of.
std::optional<std::string> account_cache_folder_name(std::string_view account);

// The root itself and every account's folder in it.
std::vector<std::filesystem::path> cache_folders(const std::filesystem::path& root);

// The id with every code point other than A-Z, a-z, 0-9 and "-" replaced by one "_". Not
// one-to-one: ids that differ only in such characters share a file.
std::string cache_file_name(std::string_view id);

// Bytes of the folder's top-level regular files; links and subfolders do not count. 0 when
// the folder cannot be listed.
std::uint64_t cache_size(const std::filesystem::path& folder);

// Deletes the folder's top-level files except the names in keep, the names in use
// (cache_in_use.hpp) and the names of unsent changes; returns the bytes freed. Whatever cannot
// be deleted is skipped. Each file is deleted under an exclusive hold of its name, so an open
// of the drive that comes in meanwhile waits and then fetches the file anew. `before_delete`
// runs under that hold just before each deletion (tests pause there).
std::uint64_t evict_cache(const std::filesystem::path& folder, const std::set<std::string, std::less<>>& keep,
                          const std::function<void(const std::string& name)>& before_delete = {});

}  // namespace lumen
