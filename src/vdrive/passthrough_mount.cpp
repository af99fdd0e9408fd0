#include "src/vdrive/passthrough_mount.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>

#include "src/drivehost/mount_drive.hpp"
#include "src/drivehost/winfsp_available.hpp"
#include "src/vdrive/backing_path.hpp"
#include "src/vdrive/passthrough.hpp"

namespace lumen::vdrive {

using namespace drivehost;

namespace {

std::unexpected<std::string> failure(std::string text) { return std::unexpected(std::move(text)); }

enum class BackingCheck { folder, missing, not_a_folder };

// A link that cannot be followed is judged by its own entry: it is there, but no folder.
BackingCheck check_backing_folder(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    return ::lstat(path.c_str(), &info) == 0 ? BackingCheck::not_a_folder : BackingCheck::missing;
  }
  return S_ISDIR(info.st_mode) ? BackingCheck::folder : BackingCheck::not_a_folder;
}

std::optional<std::string> final_path(int fd) {
  std::array<char, 4096> target{};
  const ssize_t length = ::readlink(descriptor_path(fd).c_str(), target.data(), target.size() - 1);
  if (length <= 0) return std::nullopt;
  return std::string(target.data(), static_cast<std::size_t>(length));
}

VolumeParams passthrough_volume_params(int root_fd) {
  VolumeParams params = lumenhold_volume_params();
  params.FlushAndPurgeOnCleanup = true;
  // Large reads through the page cache reach a third of the backing folder's speed at best
  // (see VolumeParams::DirectIo); uncached they go at two thirds or more.
  params.DirectIo = true;
  // A listing's entries are described as a getattr describes them (links aside, see
  // entry_info), so du or rm -r need no lookup of each name.
  params.ListingAttributes = true;
  // Each file shows its backing file's inode number, as the backing folder itself does.
  params.IndexNumbers = true;
  // Every request beside the others, as bindfs serves: one program's large read or slow disk
  // holds up no other program, and git's index preload threads have their backing inodes read
  // from the disk at once. Nothing the callbacks share needs a lock of ours: each request works
  // on descriptors of its own, a getattr's kept folder is its thread's own (recent_folder), and
  // libfuse keeps the path of every request from being renamed or removed under it until it is
  // answered.
  params.ParallelRequests = true;
  params.LocalAnswers = true;
  if (auto info = handle_file_info(root_fd)) params.VolumeCreationTime = info->CreationTime;
  return params;
}

}  // namespace

std::expected<PassthroughDrive, std::string> prepare_passthrough_drive(const std::string& backing_folder,
                                                                     std::uint64_t total_bytes,
                                                                     std::uint64_t free_bytes) {
  if (!winfsp_available()) return failure("WinFsp is not installed.");
  switch (check_backing_folder(backing_folder)) {
    case BackingCheck::missing: return failure("The backup folder isn't available.");
    case BackingCheck::not_a_folder: return failure("backing path is not a folder");
    case BackingCheck::folder: break;
  }
  platform::UniqueFd root_fd(::open(backing_folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  const auto root = root_fd.valid() ? final_path(root_fd.get()) : std::nullopt;
  struct stat root_info {};
  if (!root || ::fstat(root_fd.get(), &root_info) != 0) return failure("Could not resolve the backup folder.");

  PassthroughDrive drive{.params = passthrough_volume_params(root_fd.get()), .context = nullptr};
  static std::atomic<std::uint64_t> mounts_made = 0;
  auto context = std::make_unique<PassthroughContext>();
  context->root = *root;
  context->root_fd = std::move(root_fd);
  context->root_device = root_info.st_dev;
  context->total_bytes = total_bytes;
  context->free_bytes = free_bytes;
  context->mount_id = mounts_made.fetch_add(1) + 1;
  drive.context = std::move(context);
  return drive;
}

std::expected<std::unique_ptr<DriveHost>, std::string> mount_passthrough_drive(const std::string& backing_folder,
                                                                             const std::string& mount_point,
                                                                             std::uint64_t total_bytes,
                                                                             std::uint64_t free_bytes) {
  auto drive = prepare_passthrough_drive(backing_folder, total_bytes, free_bytes);
  if (!drive) return std::unexpected(std::move(drive.error()));
  return mount_drive_host(drive->params, passthrough_interface(), std::move(drive->context), mount_point);
}

void unmount_passthrough_drive(std::unique_ptr<DriveHost> host) {
  if (host) stop_drive_host(*host);
}

}  // namespace lumen::vdrive
