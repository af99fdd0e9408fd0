#pragma once

#include <expected>
#include <memory>
#include <string>

#include "src/drivehost/drive_host.hpp"

namespace lumen::drivehost {

// The last steps of every drive's mount: the host around its callbacks and context, the mount
// point, the dispatcher; each failure with the drives' shared text, the host released.
template <class Context>
std::expected<std::unique_ptr<DriveHost>, std::string> mount_drive_host(const VolumeParams& params,
                                                                       const FileSystemInterface& callbacks,
                                                                       std::unique_ptr<Context> context,
                                                                       const std::string& mount_point) {
  auto host = create_drive_host(params, callbacks, std::move(context));
  if (!host) return std::unexpected(std::string("Could not set up the drive."));
  if (!nt_success(set_mount_point(**host, mount_point))) {
    release_drive_host(**host);
    return std::unexpected("Could not mount drive " + mount_point + ".");
  }
  if (!nt_success(start_dispatcher(**host))) {
    release_drive_host(**host);
    return std::unexpected(std::string("Could not start the drive."));
  }
  return std::move(*host);
}

}  // namespace lumen::drivehost
