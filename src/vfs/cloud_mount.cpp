#include "src/vfs/cloud_mount.hpp"

#include <unistd.h>

#include "src/drivehost/mount_drive.hpp"
#include "src/drivehost/winfsp_available.hpp"
#include "src/vfs/account_cache.hpp"
#include "src/vfs/cloud_fs.hpp"
#include "src/vfs/unsent_record.hpp"

namespace lumen {

using namespace drivehost;

namespace {

std::unexpected<std::string> failure(std::string text) { return std::unexpected(std::move(text)); }

// Longer than a refusal takes to arrive, even on a loaded machine; shorter than one stalled
// try of a drive request.
constexpr std::chrono::seconds kLongUnmountWait{1};

VolumeParams cloud_volume_params() {
  VolumeParams params = lumenhold_volume_params();
  params.VolumeCreationTime = DEFAULT_FILE_TIME;
  // Reads of cached files through the page cache reach well under two thirds of the cache
  // file's speed (see VolumeParams::DirectIo); uncached they travel as the caller's requests.
  params.DirectIo = true;
  // An upload at one file's close must not hold up listings and reads of other files; the
  // context's locks are never held across a remote call.
  params.ParallelRequests = true;
  // Each item's number lasts as long as the item (see index_numbers.hpp), where libfuse's would
  // change as the kernel forgets and looks up names again.
  params.IndexNumbers = true;
  return params;
}

// The drive's items belong to the user who mounted it and to no one else (the mount is never
// shared with other users either).
SecurityDescriptor owner_only_descriptor() {
  return SecurityDescriptor{.owner = ::getuid(), .group = ::getgid(), .mode = 0700};
}

}  // namespace

std::expected<std::unique_ptr<DriveHost>, std::string> mount_cloud_drive(
    std::unique_ptr<RemoteStore> store, const std::filesystem::path& cache_root, const std::string& mount_point,
    std::uint64_t total_bytes, std::uint64_t free_bytes,
    std::function<void(const std::string& path, std::uint64_t size)> on_sent, const std::function<bool()>& still_wanted) {
  if (!winfsp_available()) return failure("WinFsp is not installed.");
  // A drive mounted over a failed listing would show an empty cloud; better no drive at all.
  Listing listing = store->load_tree();
  if (listing.failure) return failure("Could not load the cloud drive's files.");
  // Unsent changes are sent only into the account that made them, so the drive must know whose
  // it is before it sends or shows any.
  auto account = store->account();
  if (!account) return failure("Could not load the cloud drive's files.");
  if (still_wanted && !still_wanted()) return failure(kMountGivenUpText);
  auto cache_folder = prepare_account_cache(cache_root, *account);
  if (!cache_folder) return failure(std::move(cache_folder.error()));

  auto context = std::make_unique<CloudFsContext>();
  context->cache_dir = std::move(*cache_folder);
  context->account = std::move(*account);
  context->security_descriptor = owner_only_descriptor();
  context->store = std::move(store);
  context->tree = std::move(listing.tree);
  context->total_bytes = total_bytes;
  context->free_bytes = free_bytes;
  context->on_sent = std::move(on_sent);
  restore_unsent(*context);
  return mount_drive_host(cloud_volume_params(), cloud_fs_interface(), std::move(context), mount_point);
}

void unmount_cloud_drive(std::unique_ptr<DriveHost> host) {
  if (!host) return;
  using Clock = std::chrono::steady_clock;
  const auto stopping = Clock::now();
  stop_dispatcher(*host);
  remove_mount_point(*host);
  // A send that failed while the unmount waited for it is left for the next mount only when
  // that wait was long (a stalled service): a refusal heard in a short wait costs little to try
  // once more, and the service may answer by now.
  const bool waited_long = Clock::now() - stopping >= kLongUnmountWait;
  if (auto* context = static_cast<CloudFsContext*>(host->file_system.UserContext)) {
    write_back_everything(*context, waited_long ? stopping : Clock::time_point::max());
  }
  release_drive_host(*host);
}

}  // namespace lumen
