/*
 * Works out where each sync folder lives and gives it its icon. The plain sync_folder_path roots
 * the folder at the home directory, and the account overload appends a label cleaned by
 * folder_label. customize_sync_folder writes the icon file only when has_icon_size finds none of
 * the expected size, then rewrites desktop.ini; both writes go through write_file_atomic.
 */
#include "src/commands/sync_folder.hpp"

#include <sys/stat.h>

#include "src/commands/folder_icon.hpp"
#include "src/platform/atomic_file.hpp"
#include "src/platform/env.hpp"
#include "src/platform/unicode_text.hpp"

namespace lumen {
namespace {

// The size is what tells a complete icon from a truncated one.
bool has_icon_size(const std::filesystem::path& path) {
  // Uses lstat, so a symbolic link at the icon's name counts as not a regular file, and the icon
  // is written again.
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         static_cast<std::size_t>(info.st_size) == kFolderIconSize;
}

}  // namespace

bool is_customisation_file(std::string_view name) {
  return platform::lowercases_to(name, kFolderIconName) || platform::lowercases_to(name, kDesktopIniName);
}

std::optional<std::filesystem::path> sync_folder_path() {
  if (auto home = platform::home_dir()) return *home / "Lumenhold Drive";
  return std::nullopt;
}

namespace {

constexpr std::size_t kMostAccountBytes = 200;

std::string folder_label(std::string_view account) {
  std::string label;
  for (const char c : account) {
    const auto byte = static_cast<unsigned char>(c);
    // Control bytes (below 0x20) and DEL are dropped rather than replaced; "/" becomes "_".
    if (byte < 0x20 || byte == 0x7f) continue;
    label += c == '/' ? '_' : c;
  }
  if (label.size() > kMostAccountBytes) {
    std::size_t cut = kMostAccountBytes;
    while (cut > 0 && (static_cast<unsigned char>(label[cut]) & 0xC0) == 0x80) --cut;
    label.resize(cut);
  }
  return label;
}

}  // namespace

std::optional<std::filesystem::path> sync_folder_path(std::string_view account) {
  auto folder = sync_folder_path();
  const std::string label = folder_label(account);
  if (!folder || label.empty()) return std::nullopt;
  *folder += " (" + label + ")";
  return folder;
}

// The files are replaced by rename, so a link planted in their place is replaced, never followed.
void customize_sync_folder(const std::filesystem::path& folder) {
  const std::filesystem::path icon = folder / kFolderIconName;
  if (!has_icon_size(icon)) (void)platform::write_file_atomic(icon, folder_icon_bytes());
  (void)platform::write_file_atomic(folder / kDesktopIniName, kDesktopIniText);
}

}  // namespace lumen
