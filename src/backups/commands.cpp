#include "src/backups/commands.hpp"

#include <algorithm>

#include "src/backups/backups_file.hpp"

namespace lumen {

// Every command takes the store's lock, and a broken store turns it into its no-op answer.
// Changes are saved before the lock is released, so writes of backups.json never overlap.

CommandResult<Null> run_backups(const AppHandle&, BackupState&, std::string) { return not_available(); }

CommandResult<BackupSource> add_backup_source(const AppHandle&, BackupState&, std::string, std::string) {
  return not_available();
}

CommandResult<Null> set_backup_paused(const AppHandle& app, BackupState& state, std::string id, bool paused) {
  auto store = state.store.lock();
  if (!store) return Null{};
  auto& sources = (*store)->sources;
  const auto found = std::find_if(sources.begin(), sources.end(), [&](const BackupSource& s) { return s.id == id; });
  if (found != sources.end()) found->paused = paused;
  save_backups(app, **store);
  return Null{};
}

CommandResult<std::vector<BackupSource>> list_backup_sources(BackupState& state) {
  auto store = state.store.lock();
  if (!store) return std::vector<BackupSource>{};
  return (*store)->sources;
}

CommandResult<Null> remove_backup_source(const AppHandle& app, BackupState& state, std::string id) {
  auto store = state.store.lock();
  if (!store) return Null{};
  std::erase_if((*store)->sources, [&](const BackupSource& s) { return s.id == id; });
  (*store)->index.erase(id);
  save_backups(app, **store);
  return Null{};
}

}  // namespace lumen
