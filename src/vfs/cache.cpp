#include "src/vfs/cache.hpp"

#include <unistd.h>

#include <utility>
#include <vector>

#include "platform/env.hpp"
#include "src/vfs/cache_in_use.hpp"
#include "src/vfs/unsent_record.hpp"

namespace lumen {
namespace {

// Length of the UTF-8 sequence a lead byte starts; a stray byte counts as one character.
std::size_t sequence_length(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC2) return 2;
  return 1;
}

constexpr std::string_view kAccountFolderPrefix = "account.";

bool is_kept_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

// The size a listing reports for a regular file; none for folders, links and anything unreadable.
std::optional<std::uint64_t> regular_file_size(const std::filesystem::directory_entry& entry) {
  std::error_code error;
  const auto status = entry.symlink_status(error);
  if (error || !std::filesystem::is_regular_file(status)) return std::nullopt;
  const auto size = entry.file_size(error);
  if (error) return std::nullopt;
  return size;
}

}  // namespace

std::expected<std::filesystem::path, std::string> cache_dir() {
  const auto data = platform::app_data_dir();
  if (!data) return std::unexpected(std::string("no local app data folder"));
  return *data / "cache";
}

std::optional<std::string> account_cache_folder_name(std::string_view account) {
  // Well below the usual 255-byte limit of a name.
  constexpr std::size_t kMaxName = 200;
  constexpr char kHex[] = "0123456789abcdef";
  std::string name(kAccountFolderPrefix);
  for (const char c : account) {
    if (is_kept_char(c)) {
      name.push_back(c);
    } else {
      const auto byte = static_cast<unsigned char>(c);
      name.append({'_', kHex[byte >> 4], kHex[byte & 0xF]});
    }
  }
  if (name.size() > kMaxName) return std::nullopt;
  return name;
}

std::vector<std::filesystem::path> cache_folders(const std::filesystem::path& root) {
  std::vector<std::filesystem::path> folders{root};
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(root, error)) {
    std::error_code status_error;
    if (entry.path().filename().string().starts_with(kAccountFolderPrefix) &&
        std::filesystem::is_directory(entry.symlink_status(status_error))) {
      folders.push_back(entry.path());
    }
  }
  return folders;
}

std::string cache_file_name(std::string_view id) {
  std::string name;
  for (std::size_t i = 0; i < id.size();) {
    const auto lead = static_cast<unsigned char>(id[i]);
    if (lead < 0x80) {
      name.push_back(is_kept_char(id[i]) ? id[i] : '_');
      ++i;
    } else {
      name.push_back('_');
      i += std::min(sequence_length(lead), id.size() - i);
    }
  }
  return name;
}

std::uint64_t cache_size(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  if (error) return 0;
  std::uint64_t total = 0;
  for (const auto& entry : entries) total += regular_file_size(entry).value_or(0);
  return total;
}

std::uint64_t evict_cache(const std::filesystem::path& folder, const std::set<std::string, std::less<>>& keep,
                          const std::function<void(const std::string& name)>& before_delete) {
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  if (error) return 0;
  std::vector<std::pair<std::filesystem::directory_entry, std::optional<CacheNameHold>>> candidates;
  for (const auto& entry : entries) {
    const std::string name = entry.path().filename().string();
    if (keep.contains(name) || is_unsent_record_file(name)) continue;
    if (auto hold = CacheNameHold::if_free(name)) candidates.emplace_back(entry, std::move(hold));
  }
  // Read once the names are held: a drive writes the record before it lets go of the names of
  // its unsent changes, so a name it had let go of then is in the record read now.
  const auto unsent = recorded_unsent_names(folder);
  std::uint64_t freed = 0;
  for (auto& [entry, hold] : candidates) {
    // Each name is let go as soon as its file is dealt with, so an open of it waits no longer.
    const std::optional<CacheNameHold> held = std::exchange(hold, std::nullopt);
    if (unsent.contains(held->name())) continue;
    // Links count as files to delete, but their targets' sizes are not freed.
    std::error_code status_error;
    const auto status = entry.symlink_status(status_error);
    if (status_error || std::filesystem::is_directory(status)) continue;
    const std::uint64_t size = regular_file_size(entry).value_or(0);
    if (before_delete) before_delete(held->name());
    if (::unlink(entry.path().c_str()) == 0) freed += size;
  }
  return freed;
}

}  // namespace lumen
