#include "src/backups/backups_file.hpp"

#include "platform/atomic_file.hpp"
#include "platform/private_folder.hpp"
#include "platform/text_file.hpp"
#include "platform/unreadable_copy.hpp"

namespace lumen {

namespace fs = std::filesystem;

fs::path backups_path(const AppHandle&) {
  return platform::private_config_dir().value_or(".") / "backups.json";
}

Store load_backups(const AppHandle& app) {
  const fs::path path = backups_path(app);
  auto text = platform::read_file_bytes(path);
  if (!text) return {};
  auto store = parse_backups_json(*text);
  if (!store) {
    (void)platform::keep_unreadable_copy(path, *text);
    return {};
  }
  return std::move(*store);
}

void save_backups(const AppHandle& app, const Store& store) {
  (void)platform::write_private_file(backups_path(app), backups_json_text(store));
}

}  // namespace lumen
