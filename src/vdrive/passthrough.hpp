#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "src/drivehost/directory_buffer.hpp"
#include "src/drivehost/file_system.hpp"
#include "src/drivehost/fs_error.hpp"
#include "platform/unique_fd.hpp"

namespace lumen::vdrive {

// The drive's context: read by every callback, changed by none.
struct PassthroughContext {
  std::string root;   // the backing folder's final path
  platform::UniqueFd root_fd;   // everything on the drive is resolved below this
  std::uint64_t total_bytes = 0;  // 0 = not given: the backing volume's own sizes
  std::uint64_t free_bytes = 0;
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

// The eighteen callbacks over the shared defaults, and the two optional ones that spare an open
// for a getattr and a removal.
drivehost::FileSystemInterface passthrough_interface();

std::expected<drivehost::FileInfo, drivehost::FsError> handle_file_info(int fd);
drivehost::FileInfo file_info_from_statx(const struct statx& info);

drivehost::NTSTATUS passthrough_read_directory(drivehost::FileSystem* fs, drivehost::FileContext file_context,
                                               std::optional<std::u16string_view> pattern,
                                               std::optional<std::u16string_view> marker, void* buffer,
                                               std::uint32_t length, std::uint32_t* transferred);

}  // namespace lumen::vdrive
