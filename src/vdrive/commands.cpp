/*
 * Drive commands over the one pass-through drive held under state.drive's lock: mounting first
 * unmounts whatever is there, then mounts the new backing path in its place, and unmounting does
 * that first step alone.
 */
#include "src/vdrive/commands.hpp"

#include "src/drivehost/drive_command_args.hpp"
#include "src/vdrive/passthrough_mount.hpp"

namespace lumen {

using drivehost::drive_sizes;
using drivehost::mount_point_of_letter;

CommandResult<Null> mount_vdrive(VdriveState& state, std::string letter, std::string path,
                                 std::optional<std::uint64_t> totalBytes, std::optional<std::uint64_t> usedBytes) {
  const std::string mount_point = mount_point_of_letter(letter);
  auto drive = state.drive.lock();
  if (!drive) return std::unexpected(std::string(kPoisonedLockText));
  // The old drive is gone before the new mount is tried, so a failed mount leaves no drive
  // mounted.
  vdrive::unmount_passthrough_drive(std::move(**drive));
  const auto [total_bytes, free_bytes] = drive_sizes(totalBytes, usedBytes);
  auto host = vdrive::mount_passthrough_drive(path, mount_point, total_bytes, free_bytes);
  if (!host) return std::unexpected(host.error());
  **drive = std::move(*host);
  return Null{};
}

CommandResult<Null> unmount_vdrive(VdriveState& state) {
  auto drive = state.drive.lock();
  if (!drive) return std::unexpected(std::string(kPoisonedLockText));
  vdrive::unmount_passthrough_drive(std::move(**drive));
  return Null{};
}

}  // namespace lumen
