/*
 * Provides the drive-letter and sync-folder command bodies; each ignores its arguments and answers
 * not_available() whatever the input.
 */
#include "src/commands/drive_letters.hpp"

namespace lumen {

CommandResult<Null> mount_drive(std::string, std::string) { return not_available(); }
CommandResult<Null> unmount_drive(std::string) { return not_available(); }
CommandResult<std::vector<std::string>> free_drive_letters() { return not_available(); }
CommandResult<std::string> default_sync_dir() { return not_available(); }
CommandResult<std::optional<std::string>> existing_sync_dir() { return not_available(); }

}  // namespace lumen
