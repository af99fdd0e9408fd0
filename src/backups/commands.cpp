#include "src/backups/commands.hpp"

#include <algorithm>

#include "core/api_base.hpp"
#include "core/remote_folders.hpp"
#include "core/utf8.hpp"
#include "platform/uuid.hpp"
#include "src/backups/backups_file.hpp"
#include "src/backups/runner.hpp"
#include "src/transfers/progress.hpp"

namespace lumen {

// Every command takes the store's lock, and a broken store turns it into its no-op answer.
// Changes are saved before the lock is released, so writes of backups.json never overlap.

namespace {

// The sources that are not paused, each as the account sees it.
std::vector<BackupSource> active_sources(const Store& store, const std::string& account) {
  std::vector<BackupSource> active;
  for (const auto& source : store.sources) {
    if (!source.paused) active.push_back(seen_by(store, source, account));
  }
  return active;
}

// Appends the source unless its path is listed already; answers the listed one then, so the
// caller never runs a source that no list holds. Saves either way.
BackupSource add_or_find(const AppHandle& app, Store& store, BackupSource fresh) {
  const auto listed = std::find_if(store.sources.begin(), store.sources.end(),
                                   [&](const BackupSource& s) { return s.path == fresh.path; });
  BackupSource answer = listed == store.sources.end() ? fresh : *listed;
  if (listed == store.sources.end()) store.sources.push_back(std::move(fresh));
  save_backups(app, store);
  return answer;
}

}  // namespace

std::string backup_source_name(std::string_view path) {
  const auto last = last_normal_component(path);
  return last ? lossy_utf8(*last) : std::string("Backup");
}

CommandResult<Null> run_backups(const AppHandle& app, BackupState& state, std::string token, std::string account) {
  std::vector<BackupSource> active;
  {
    auto store = state.store.lock();
    if (!store) return Null{};
    active = active_sources(**store, account);
  }
  for (const auto& source : active) spawn_backup_run(app, token, account, source);
  return Null{};
}

CommandResult<BackupSource> add_backup_source(const AppHandle& app, BackupState& state, std::string token,
                                              std::string account, std::string path) {
  const std::string name = backup_source_name(path);
  const auto folder = backup_folder_for(app, token, account, name);
  if (!folder) return std::unexpected(std::string(error_kind_name(folder.error())));
  BackupSource fresh{platform::uuid_v4(), std::move(path), name, *folder, false, 0, 0, 0, account};
  BackupSource added;
  {
    auto store = state.store.lock();
    if (!store) return std::unexpected(std::string("state"));
    added = seen_by(**store, add_or_find(app, **store, std::move(fresh)), account);
  }
  // A listed path that the user paused stays paused when added again.
  if (!added.paused) spawn_backup_run(app, token, account, added);
  return added;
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

CommandResult<std::vector<BackupSource>> list_backup_sources(BackupState& state, std::string account) {
  auto store = state.store.lock();
  if (!store) return std::vector<BackupSource>{};
  std::vector<BackupSource> seen;
  for (const auto& source : (*store)->sources) seen.push_back(seen_by(**store, source, account));
  return seen;
}

CommandResult<Null> remove_backup_source(const AppHandle& app, BackupState& state, std::string id) {
  auto store = state.store.lock();
  if (!store) return Null{};
  std::erase_if((*store)->sources, [&](const BackupSource& s) { return s.id == id; });
  forget_source(**store, id);
  save_backups(app, **store);
  return Null{};
}

}  // namespace lumen
