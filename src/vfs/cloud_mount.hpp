#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "src/drivehost/drive_host.hpp"
#include "src/vfs/remote_store.hpp"

namespace lumen {

// Shows the whole remote drive on the mount point (a drive letter, or an absolute folder
// path), files fetched on demand into the account's own folder in the cache root (see
// account_cache.hpp). Fails with a text when the drive cannot be mounted or the remote drive
// cannot be listed. on_sent hears of every content the cloud takes from the drive (see
// CloudFsContext::on_sent). still_wanted, when given, is asked once the remote drive is read and
// before anything is prepared or mounted; false fails the mount with kMountGivenUpText.
std::expected<std::unique_ptr<DriveHost>, std::string> mount_cloud_drive(
    std::unique_ptr<RemoteStore> store, const std::filesystem::path& cache_root, const std::string& mount_point,
    std::uint64_t total_bytes, std::uint64_t free_bytes,
    std::function<void(const std::string& path, std::uint64_t size)> on_sent = {},
    const std::function<bool()>& still_wanted = {});

inline constexpr const char* kMountGivenUpText = "The drive was not mounted: the program is ending.";

// Stops the drive, then writes back every change the cloud has not taken, then releases it.
void unmount_cloud_drive(std::unique_ptr<DriveHost> host);

}  // namespace lumen
