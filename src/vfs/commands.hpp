#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "src/host/command_result.hpp"
#include "src/host/states.hpp"
#include "src/shell/app_handle.hpp"

namespace lumen {

// The cloud drive's commands: mount, unmount, cache and pins.
// Every file the mounted drive sends to the cloud is reported as a finished upload in
// "xfer-progress", under the id "dr:" followed by its drive path.
CommandResult<Null> mount_vfs(const AppHandle& app, VfsState& state, TokenState& token_state, std::string token, std::string letter,
                              std::optional<std::uint64_t> totalBytes, std::optional<std::uint64_t> usedBytes);
CommandResult<Null> unmount_vfs(VfsState& state);
// The program's end: unmount_vfs, except that a mount still reading the drive's files is not
// waited for. That mount mounts nothing, and no later one mounts; its thread ends with the process.
void unmount_vfs_at_end(VfsState& state);
CommandResult<std::uint64_t> vfs_cache_size();
CommandResult<std::uint64_t> vfs_free_space();
CommandResult<std::vector<std::string>> vfs_list_pins();
CommandResult<Null> vfs_unpin(std::string fileId);
// Runs on the blocking pool.
CommandResult<Null> vfs_pin(std::string token, std::string fileId);

}  // namespace lumen
