/*
 * Names the sync folders under the home directory, a plain one and one per account, and maps a
 * path back to the sync folder it lies in purely by text. sync_root_named accepts a root only when
 * it equals that folder. is_customisation_file picks out the two leftover customisation names
 * without regard to letter case.
 */
#include "src/syncfolder/sync_folder.hpp"

#include "platform/env.hpp"
#include "platform/unicode_text.hpp"

namespace lumen {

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
    // Control bytes and DEL are dropped and '/' becomes '_', so the label stays a single file
    // name.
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

std::optional<std::string> sync_root_of(std::string_view path) {
  const auto plain = sync_folder_path();
  if (!plain) return std::nullopt;
  const std::string& plain_text = plain->native();
  if (!path.starts_with(plain_text)) return std::nullopt;
  const std::size_t end = path.find('/', plain_text.size());
  // No '/' after the prefix, or nothing after that '/', leaves no item inside a sync folder.
  if (end == std::string_view::npos || end + 1 == path.size()) return std::nullopt;
  const std::string_view rest = path.substr(plain_text.size(), end - plain_text.size());
  // Between the plain folder's text and the '/' there must be nothing, or " (" and ")" around a
  // non-empty label. With plain folder "/h/S", "/h/S (a)/f" gives "/h/S (a)", while "/h/S2/f" and
  // "/h/S ()/f" give none.
  if (!rest.empty() && !(rest.starts_with(" (") && rest.ends_with(")") && rest.size() > 3)) return std::nullopt;
  return std::string(path.substr(0, end));
}

std::optional<std::string> sync_root_named(std::string_view path, std::string_view root) {
  while (root.size() > 1 && root.back() == '/') root.remove_suffix(1);
  auto sync_root = sync_root_of(path);
  if (!sync_root || *sync_root != root) return std::nullopt;
  return sync_root;
}

}  // namespace lumen
