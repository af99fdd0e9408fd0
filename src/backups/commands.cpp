#include "src/backups/commands.hpp"

namespace lumen {

CommandResult<Null> run_backups(const AppHandle&, BackupState&, std::string) { return not_available(); }
CommandResult<BackupSource> add_backup_source(const AppHandle&, BackupState&, std::string, std::string) {
  return not_available();
}
CommandResult<Null> set_backup_paused(const AppHandle&, BackupState&, std::string, bool) { return not_available(); }
CommandResult<std::vector<BackupSource>> list_backup_sources(BackupState&) { return not_available(); }
CommandResult<Null> remove_backup_source(const AppHandle&, BackupState&, std::string) { return not_available(); }

}  // namespace lumen
