#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include "src/drivehost/drive_host.hpp"
#include "src/drivehost/names.hpp"
#include "src/vdrive/passthrough.hpp"

namespace lumen::vdrive {

using namespace drivehost;

namespace {

bool matches(std::optional<std::u16string_view> pattern, const char* name) {
  if (!pattern || *pattern == u"*") return true;
  const auto text = utf8_from_utf16(*pattern);
  return text && ::fnmatch(text->c_str(), name, 0) == 0;
}

// The buffer is filled with names; each entry is described when a page first takes it, so a
// listing read only in part (rm -r first reads one page to see whether a folder is empty) asks
// nothing of the names it did not reach. Entries are told apart by their attributes: none yet,
// or INVALID_FILE_ATTRIBUTES for a name gone meanwhile, which is left out.
constexpr std::uint32_t kNotDescribedYet = 0;

// An entry describes itself, not what a link points to: a link's entry is marked as one
// (file_info_from_statx), so the kernel looks its name up instead. "." and ".." are described by
// the folder itself when the buffer is filled, so nothing above the backing folder is ever
// looked at. An entry on another file system (a mount point) is left out, as a lookup of its
// name is refused (see PassthroughContext::root_device).
bool describe_entry(const PassthroughContext& context, int folder_fd, DirectoryEntry& entry) {
  if (entry.info.FileAttributes != kNotDescribedYet) return entry.info.FileAttributes != INVALID_FILE_ATTRIBUTES;
  const auto name = utf8_from_utf16(entry.name);
  struct statx info {};
  if (!name ||
      ::statx(folder_fd, name->c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &info) != 0 ||
      !on_backing_device(context, info)) {
    entry.info.FileAttributes = INVALID_FILE_ATTRIBUTES;
    return false;
  }
  entry.info = file_info_from_statx(info);
  return true;
}

NTSTATUS fill_from_folder(PassthroughHandle& handle, std::optional<std::u16string_view> pattern) {
  auto folder_info = handle_file_info(handle.fd.get());
  if (!folder_info) return fs_error_to_status(folder_info.error());
  const int listing_fd = ::openat(handle.fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing_fd < 0) return fs_error_to_status(last_fs_error());
  DIR* listing = ::fdopendir(listing_fd);
  if (listing == nullptr) {
    ::close(listing_fd);
    return fs_error_to_status(last_fs_error());
  }
  FileInfo not_described;
  not_described.FileAttributes = kNotDescribedYet;
  while (const dirent* entry = ::readdir(listing)) {
    if (!matches(pattern, entry->d_name)) continue;
    const auto name = utf16_from_utf8(entry->d_name);
    if (!name) continue;
    const std::string_view plain = entry->d_name;
    fill_directory_buffer(handle.directory, plain == "." || plain == ".." ? *folder_info : not_described, *name);
  }
  ::closedir(listing);
  return STATUS_SUCCESS;
}

}  // namespace

NTSTATUS passthrough_read_directory(FileSystem* fs, FileContext file_context, std::optional<std::u16string_view> pattern,
                                    std::optional<std::u16string_view> marker, void* buffer, std::uint32_t length,
                                    std::uint32_t* transferred) {
  *transferred = 0;
  auto& handle = *static_cast<PassthroughHandle*>(file_context);
  const auto& context = drive_context<PassthroughContext>(fs);
  if (acquire_directory_buffer(handle.directory, !marker)) {
    const NTSTATUS status = fill_from_folder(handle, pattern);
    release_directory_buffer(handle.directory);
    if (!nt_success(status)) return status;
  }
  read_directory_buffer(handle.directory, marker, buffer, length, transferred,
                        [&](DirectoryEntry& entry) { return describe_entry(context, handle.fd.get(), entry); });
  return STATUS_SUCCESS;
}

}  // namespace lumen::vdrive
