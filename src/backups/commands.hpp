#pragma once

#include <string>
#include <vector>

#include "src/app/states.hpp"
#include "src/commands/command_result.hpp"
#include "src/shell/app_handle.hpp"

namespace lumen {

// Folder backups: the sources and their runs.
CommandResult<Null> run_backups(const AppHandle& app, BackupState& state, std::string token);
CommandResult<BackupSource> add_backup_source(const AppHandle& app, BackupState& state, std::string token, std::string path);
CommandResult<Null> set_backup_paused(const AppHandle& app, BackupState& state, std::string id, bool paused);
CommandResult<std::vector<BackupSource>> list_backup_sources(BackupState& state);
CommandResult<Null> remove_backup_source(const AppHandle& app, BackupState& state, std::string id);

}  // namespace lumen
