#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "src/drivehost/drive_host.hpp"
#include "src/vdrive/passthrough.hpp"

namespace lumen::vdrive {

// What a pass-through drive is mounted with besides its callbacks: the volume it describes and
// its context over the checked backing folder; or the drives' text for what is wrong with it.
struct PassthroughDrive {
  drivehost::VolumeParams params;
  std::unique_ptr<PassthroughContext> context;
};
std::expected<PassthroughDrive, std::string> prepare_passthrough_drive(const std::string& backing_folder,
                                                                     std::uint64_t total_bytes,
                                                                     std::uint64_t free_bytes);

// Shows the backing folder as a drive on the mount point (a drive letter, or an absolute
// folder path). total_bytes 0: the drive shows the backing volume's sizes.
std::expected<std::unique_ptr<DriveHost>, std::string> mount_passthrough_drive(const std::string& backing_folder,
                                                                             const std::string& mount_point,
                                                                             std::uint64_t total_bytes,
                                                                             std::uint64_t free_bytes);
void unmount_passthrough_drive(std::unique_ptr<DriveHost> host);

}  // namespace lumen::vdrive
