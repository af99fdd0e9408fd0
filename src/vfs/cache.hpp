#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

namespace lumen {

// The drive's flat cache folder: one file per cloud file, named from its id.

// app_data_dir/cache, or "no local app data folder". Not created here.
std::expected<std::filesystem::path, std::string> cache_dir();

// The id with every code point other than A-Z, a-z, 0-9 and "-" replaced by one "_". Not
// one-to-one: ids that differ only in such characters share a file.
std::string cache_file_name(std::string_view id);

// Bytes of the folder's top-level regular files; links and subfolders do not count. 0 when
// the folder cannot be listed.
std::uint64_t cache_size(const std::filesystem::path& folder);

// Deletes the folder's top-level files except the names in keep and the names in use
// (cache_in_use.hpp); returns the bytes freed. Whatever cannot be deleted is skipped.
std::uint64_t evict_cache(const std::filesystem::path& folder, const std::set<std::string, std::less<>>& keep);

}  // namespace lumen
