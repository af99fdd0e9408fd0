#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lumen::config {

// One file of the interface, stored brotli-compressed.
struct Asset {
  std::string_view path;  // "/index.html", "/assets/index-<hash>.js", ...
  std::span<const std::uint8_t> compressed;
};

// The interface as built, compiled into the program.
struct AssetSet {
  std::vector<Asset> files;
  // Source hashes of the shell's own scripts, in the policy's "'sha256-…'" form.
  std::vector<std::string> global_script_hashes;
  // Per-page hash lists; "/index.html" has an empty one.
  std::map<std::string, std::vector<std::string>, std::less<>> page_hashes;
};

// The file at `path`, none when the set has no such file.
const Asset* find_asset(const AssetSet& assets, std::string_view path);

// The file's bytes as served; fails when the stored data is not valid brotli.
std::expected<std::string, std::string> decompress_asset(const Asset& asset);

// The Content-Type the file is served with, chosen by its extension.
std::string_view asset_mime_type(std::string_view path);

}  // namespace lumen::config
