#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "core/error_kind.hpp"
#include "src/backups/backup_events.hpp"
#include "src/backups/store.hpp"
#include "src/shell/app_handle.hpp"

namespace lumen {

// What one backup run owns: copies taken when it starts, so later changes to the source do
// not reach a run under way.
struct BackupRunCtx {
  AppHandle app;
  std::string id;
  std::string path;
  std::string driveRootId;  // empty when the account has no cloud folder of the source yet
  std::string token;
  std::string account;  // whose cloud the token sends to
  std::string name;     // the source's cloud folder name, for an account that has none yet
};

// Finds or makes "Backups" at the top of the account's drive, then the named folder inside it,
// in the account's turn when the app keeps backup state.
std::expected<std::string, ErrorKind> backup_folder_for(const AppHandle& app, const std::string& token,
                                                        const std::string& account, const std::string& name);

// Starts a run of the source (as the account sees it) on a detached thread of its own and returns at once; nothing
// when a run of the source is under way already. When no thread can be started the run is
// reported as "backup-status" error "io".
void spawn_backup_run(const AppHandle& app, const std::string& token, const std::string& account,
                      const BackupSource& source);

// One whole run on the calling thread: walk, skip what is unchanged, upload the rest, then
// merge the records into the store and save it. Reports through "backup-status" and
// "xfer-progress".
void run_backup_source(const BackupRunCtx& ctx);

// The same run without its last "backup-status", which it answers with instead.
BackupStatus run_backup_steps(const BackupRunCtx& ctx);

// The folder names of a relPath (none at the top) and its last component (the whole relPath
// when it has none). Only '/' separates: on this system '\' and ':' are parts of a name.
std::vector<std::string> rel_folder_names(const std::string& relPath);
std::string rel_name(const std::string& relPath);

}  // namespace lumen
