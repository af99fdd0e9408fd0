#include "src/backups/backups_file.hpp"

#include "platform/atomic_file.hpp"
#include "platform/private_folder.hpp"
#include "platform/text_file.hpp"
#include "platform/unreadable_copy.hpp"
#include "src/backups/run_figures.hpp"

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
  store->saved_whole = true;
  if (const auto figures = platform::read_file_bytes(run_figures_path(path))) apply_run_figures(*store, *figures);
  return std::move(*store);
}

// The figures go first, so that they never lag the backups.json they lie beside: a crash between
// the two writes leaves figures newer than the index they count, which the next run mends.
void save_backups(const AppHandle& app, Store& store) {
  const fs::path path = backups_path(app);
  (void)platform::write_private_file(run_figures_path(path), run_figures_text(store));
  store.saved_whole = platform::write_private_file(path, backups_json_text(store)).has_value();
}

void save_run_figures(const AppHandle& app, Store& store) {
  if (!store.saved_whole) {
    save_backups(app, store);
    return;
  }
  (void)platform::write_private_file(run_figures_path(backups_path(app)), run_figures_text(store));
}

}  // namespace lumen
