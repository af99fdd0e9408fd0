#pragma once

#include <optional>
#include <string>
#include <vector>

#include "src/host/command_result.hpp"

namespace lumen {

// Drive-letter mappings and the sync folder.
CommandResult<Null> mount_drive(std::string letter, std::string path);
CommandResult<Null> unmount_drive(std::string letter);
CommandResult<std::vector<std::string>> free_drive_letters();
// With an account, the folder of that account when the plain one holds another account's files.
CommandResult<std::string> default_sync_dir(std::optional<std::string> account = std::nullopt);
CommandResult<std::optional<std::string>> existing_sync_dir();

}  // namespace lumen
