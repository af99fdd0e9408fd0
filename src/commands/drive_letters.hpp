/*
 * Declares five command bodies for drive letters and the sync folder. Each returns a
 * CommandResult, with Null for the two that give back no value.
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "src/commands/command_result.hpp"

namespace lumen {

// Drive-letter mappings and the sync folder.
CommandResult<Null> mount_drive(std::string letter, std::string path);
CommandResult<Null> unmount_drive(std::string letter);
CommandResult<std::vector<std::string>> free_drive_letters();
CommandResult<std::string> default_sync_dir();
CommandResult<std::optional<std::string>> existing_sync_dir();

}  // namespace lumen
