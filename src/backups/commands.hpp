#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "src/host/command_result.hpp"
#include "src/host/states.hpp"
#include "src/shell/app_handle.hpp"

namespace lumen {

// Folder backups: the sources and their runs. The account is the one the token signs in (the
// page's name for it, as for the sync folder): what runs send is recorded as its.
// The cloud folder name of a source: its path's last component, or "Backup" for a root,
// a drive or a path ending in "..".
std::string backup_source_name(std::string_view path);

CommandResult<Null> run_backups(const AppHandle& app, BackupState& state, std::string token, std::string account);
CommandResult<BackupSource> add_backup_source(const AppHandle& app, BackupState& state, std::string token,
                                              std::string account, std::string path);
CommandResult<Null> set_backup_paused(const AppHandle& app, BackupState& state, std::string id, bool paused);
CommandResult<std::vector<BackupSource>> list_backup_sources(BackupState& state, std::string account);
CommandResult<Null> remove_backup_source(const AppHandle& app, BackupState& state, std::string id);

}  // namespace lumen
