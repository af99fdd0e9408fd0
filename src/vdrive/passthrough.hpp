#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "src/drivehost/directory_buffer.hpp"
#include "src/drivehost/file_system.hpp"
#include "src/drivehost/fs_error.hpp"
#include "platform/unique_fd.hpp"

namespace lumen::vdrive {

// The drive's context: read by every callback, changed by none but for the count of folder
// changes.
struct PassthroughContext {
  std::string root;   // the backing folder's final path
  platform::UniqueFd root_fd;   // everything on the drive is resolved below this
  // The backing folder's file system. Items on another (a mount inside the backing folder, a
  // btrfs subvolume) are refused: their inode numbers may be those of other items of the drive,
  // and programs take two items with one number for one (tar stores a hard link, find sees a
  // loop).
  std::uint64_t root_device = 0;
  std::uint64_t total_bytes = 0;  // 0 = not given: the backing volume's own sizes
  std::uint64_t free_bytes = 0;
  std::uint64_t mount_id = 0;  // unique in the process: tells this mount's recent folders from an earlier one's
  // Folders made, removed or renamed through the drive; a recent folder kept from before one is
  // not used again (see recent_folder).
  std::atomic<std::uint64_t> folder_changes = 0;
};

// One open file or folder of the drive.
struct PassthroughHandle {
  platform::UniqueFd fd;  // closed once a deleting Cleanup has run
  bool is_directory = false;
  bool delete_pending = false;
  // Learnt at the first read: -1 not yet, else 0 or 1. Reads of one open may run at once.
  std::atomic<int> regular_file = -1;
  drivehost::DirectoryBuffer directory;
};

// A folder of the drive (relative to the backing folder, not "."), opened beneath the backing
// folder; the descriptor stays the calling thread's. A getattr asks for names one after another
// in the same folder (a stat of every name of a listing, du, rm -r), so the thread keeps the
// folder it opened last and takes it again for a quarter of a second, unless a folder was made,
// removed or renamed through the drive since. A folder renamed or replaced beside the drive
// may thus still be looked in for that long; the kernel itself answers from names and
// attributes up to a second old. Nothing leads out: the folder was reached beneath the backing
// folder when it was opened. errno on failure.
std::expected<int, int> recent_folder(const PassthroughContext& context, std::string_view name);
// The same folder for a change in it (a removal): kept only while its name beneath the backing
// folder still leads to it, so a folder renamed or swapped beside the drive is looked up anew.
std::expected<int, int> current_folder(const PassthroughContext& context, std::string_view name);
void note_folder_change(PassthroughContext& context);

// The eighteen callbacks over the shared defaults, and the two optional ones that spare an open
// for a getattr and a removal.
drivehost::FileSystemInterface passthrough_interface();

std::expected<drivehost::FileInfo, drivehost::FsError> handle_file_info(int fd);
drivehost::FileInfo file_info_from_statx(const struct statx& info);
bool on_backing_device(const PassthroughContext& context, const struct statx& info);

drivehost::NTSTATUS passthrough_read_directory(drivehost::FileSystem* fs, drivehost::FileContext file_context,
                                               std::optional<std::u16string_view> pattern,
                                               std::optional<std::u16string_view> marker, void* buffer,
                                               std::uint32_t length, std::uint32_t* transferred);

}  // namespace lumen::vdrive
