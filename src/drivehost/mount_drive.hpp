#pragma once

#include <expected>
#include <memory>
#include <string>

#include "src/drivehost/drive_host.hpp"

namespace lumen::drivehost {

// The volume both drives of ours describe; each adds what is its own.
inline VolumeParams lumenhold_volume_params() {
  VolumeParams params = default_volume_params();
  params.SectorSize = 4096;
  params.SectorsPerAllocationUnit = 1;
  params.VolumeSerialNumber = 0;
  params.FileInfoTimeout = 1000;
  params.CaseSensitiveSearch = false;
  params.CasePreservedNames = true;
  params.UnicodeOnDisk = true;
  params.PersistentAcls = true;
  params.PostCleanupWhenModifiedOnly = true;
  params.PassQueryDirectoryPattern = true;
  params.FileSystemName = u"Lumenhold";
  return params;
}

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
