/*
 * Declares the commands that mount the pass-through drive at a drive letter's mount point and
 * unmount it, each answering Null or an error text.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "src/host/command_result.hpp"
#include "src/host/states.hpp"

namespace lumen {

// The pass-through drive's commands.
CommandResult<Null> mount_vdrive(VdriveState& state, std::string letter, std::string path,
                                 std::optional<std::uint64_t> totalBytes, std::optional<std::uint64_t> usedBytes);
CommandResult<Null> unmount_vdrive(VdriveState& state);

}  // namespace lumen
