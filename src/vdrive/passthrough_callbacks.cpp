#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>

#include "src/drivehost/drive_host.hpp"
#include "src/vdrive/backing_path.hpp"
#include "src/vdrive/passthrough.hpp"

namespace lumen::vdrive {

using namespace drivehost;

namespace {

constexpr std::uint64_t kAllocationUnit = 4096;

PassthroughContext& context_of(FileSystem* fs) { return drive_context<PassthroughContext>(fs); }
PassthroughHandle& handle_of(FileContext file_context) { return *static_cast<PassthroughHandle*>(file_context); }

NTSTATUS last_status() { return fs_error_to_status(last_fs_error()); }
NTSTATUS status_of_errno(int error_number) { return fs_error_to_status(fs_error_from_io(error_number)); }

NTSTATUS fill_info(int fd, FileInfo* info) {
  auto current = handle_file_info(fd);
  if (!current) return fs_error_to_status(current.error());
  if (info != nullptr) *info = *current;
  return STATUS_SUCCESS;
}

std::expected<struct statx, int> handle_statx(int fd) {
  struct statx info {};
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &info) != 0) return std::unexpected(errno);
  return info;
}

// What an item a name reached shows, unless it lies on another file system than the backing
// folder (see PassthroughContext::root_device): the name then answers EOPNOTSUPP, as the mount
// point of a file system that cannot be entered.
constexpr NTSTATUS kOnAnotherFileSystem = STATUS_INVALID_DEVICE_REQUEST;

NTSTATUS reached_info(const PassthroughContext& context, const struct statx& item, FileInfo* info) {
  if (!on_backing_device(context, item)) return kOnAnotherFileSystem;
  if (info != nullptr) *info = file_info_from_statx(item);
  return STATUS_SUCCESS;
}

NTSTATUS reached_info(const PassthroughContext& context, int fd, FileInfo* info) {
  const auto item = handle_statx(fd);
  if (!item) return status_of_errno(item.error());
  return reached_info(context, *item, info);
}

// O_NONBLOCK: a FIFO or device in the backing folder must not hold up a request thread for ever.
int open_flags_for_access(std::uint32_t access) {
  const bool write = (access & (FILE_WRITE_DATA | FILE_APPEND_DATA)) != 0;
  const bool read = (access & FILE_READ_DATA) != 0;
  const int mode = write ? (read ? O_RDWR : O_WRONLY) : O_RDONLY;
  return mode | O_NONBLOCK;
}

bool wants_data(std::uint32_t access) {
  return (access & (FILE_READ_DATA | FILE_WRITE_DATA | FILE_APPEND_DATA)) != 0;
}

NTSTATUS new_handle(const PassthroughContext& context, platform::UniqueFd fd, FileContext* file_context,
                    FileInfo* info) {
  FileInfo current;
  if (const NTSTATUS status = reached_info(context, fd.get(), &current); !nt_success(status)) return status;
  auto handle = std::make_unique<PassthroughHandle>();
  handle->fd = std::move(fd);
  handle->is_directory = (current.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  *info = current;
  *file_context = handle.release();
  return STATUS_SUCCESS;
}

NTSTATUS get_volume_info(FileSystem* fs, VolumeInfo* info) {
  if (info == nullptr) return STATUS_NONCONTINUABLE_EXCEPTION;
  const PassthroughContext& context = context_of(fs);
  if (context.total_bytes != 0) {
    info->TotalSize = context.total_bytes;
    info->FreeSize = std::min(context.free_bytes, context.total_bytes);
  } else {
    struct statvfs volume {};
    if (::fstatvfs(context.root_fd.get(), &volume) != 0) return last_status();
    info->TotalSize = static_cast<std::uint64_t>(volume.f_blocks) * volume.f_frsize;
    // What this user may still write, not the blocks the file system keeps for root.
    info->FreeSize = static_cast<std::uint64_t>(volume.f_bavail) * volume.f_frsize;
  }
  constexpr std::u16string_view kLabel = u"Lumenhold";
  std::copy(kLabel.begin(), kLabel.end(), info->VolumeLabel);
  info->VolumeLabelLength = static_cast<std::uint16_t>(kLabel.size() * sizeof(char16_t));
  return STATUS_SUCCESS;
}

SecurityDescriptor security_of(const struct stat& info) {
  return {.owner = info.st_uid, .group = info.st_gid, .mode = info.st_mode & 07777};
}

NTSTATUS get_security_by_name(FileSystem* fs, std::u16string_view name, std::uint32_t* attributes,
                              SecurityDescriptor* security) {
  const auto relative = relative_backing_path(name);
  if (!relative) return relative.error();
  platform::UniqueFd fd(open_beneath(context_of(fs).root_fd.get(), *relative, O_PATH));
  if (!fd.valid()) return last_status();
  FileInfo info;
  if (const NTSTATUS status = reached_info(context_of(fs), fd.get(), &info); !nt_success(status)) return status;
  if (attributes != nullptr) *attributes = info.FileAttributes;
  struct stat st {};
  if (security != nullptr && ::fstat(fd.get(), &st) == 0) *security = security_of(st);
  return STATUS_SUCCESS;
}

// Where a name's entry lies: the backing folder's descriptor for a name right in it, else its
// folder's, opened beneath the backing folder or kept from a name before (`folder_of`, see
// recent_folder and current_folder); and the entry's own name, the end of `relative`.
struct EntryPlace {
  int folder = -1;
  const char* leaf = nullptr;
};

using FolderLookup = std::expected<int, int> (*)(const PassthroughContext&, std::string_view);

std::expected<EntryPlace, int> entry_place(const PassthroughContext& context, const std::string& relative,
                                           FolderLookup folder_of) {
  if (relative == ".") return std::unexpected(EACCES);
  const auto slash = relative.rfind('/');
  if (slash == std::string::npos) return EntryPlace{context.root_fd.get(), relative.c_str()};
  const auto folder = folder_of(context, std::string_view(relative).substr(0, slash));
  if (!folder) return std::unexpected(folder.error());
  return EntryPlace{*folder, relative.c_str() + slash + 1};
}

std::expected<struct statx, int> entry_attributes(const PassthroughContext& context, const std::string& relative) {
  if (relative == ".") return entry_statx(context.root_fd.get(), ".");
  const auto place = entry_place(context, relative, recent_folder);
  if (!place) return std::unexpected(place.error());
  return entry_statx(place->folder, place->leaf);
}

// A name's attributes come from its own entry, with nothing opened; only a link goes the long
// way, opened beneath the backing folder, so that it shows what it points to as an open of it
// does (and nothing when that lies outside).
NTSTATUS get_file_info_by_name(FileSystem* fs, std::u16string_view name, FileInfo* info) {
  const auto relative = relative_backing_path(name);
  if (!relative) return relative.error();
  const PassthroughContext& context = context_of(fs);
  const auto entry = entry_attributes(context, *relative);
  if (!entry) return status_of_errno(entry.error());
  if (!S_ISLNK(entry->stx_mode)) return reached_info(context, *entry, info);
  const platform::UniqueFd target(open_beneath(context.root_fd.get(), *relative, O_PATH));
  if (!target.valid()) return last_status();
  return reached_info(context, target.get(), info);
}

NTSTATUS open(FileSystem* fs, std::u16string_view name, std::uint32_t create_options, std::uint32_t access,
              FileContext* file_context, FileInfo* info) {
  const auto relative = relative_backing_path(name);
  if (!relative) return relative.error();
  const int root = context_of(fs).root_fd.get();
  platform::UniqueFd fd(open_beneath(root, *relative, open_flags_for_access(access)));
  // A handle for attributes, renames or deletion needs no right to the data.
  if (!fd.valid() && errno == EACCES && !wants_data(access)) fd.reset(open_beneath(root, *relative, O_PATH));
  if (!fd.valid()) return last_status();
  const NTSTATUS status = new_handle(context_of(fs), std::move(fd), file_context, info);
  if (nt_success(status) && (create_options & FILE_DELETE_ON_CLOSE) != 0) handle_of(*file_context).delete_pending = true;
  return status;
}

// A folder beneath the backing folder is on its file system unless a name on the way crossed
// into another; nothing is made there.
NTSTATUS check_folder_on_drive(const PassthroughContext& context, int folder) {
  if (folder == context.root_fd.get()) return STATUS_SUCCESS;
  return reached_info(context, folder, nullptr);
}

mode_t creation_mode(const SecurityDescriptor* security, std::uint32_t attributes, bool directory) {
  mode_t mode = security != nullptr && security->mode ? *security->mode : (directory ? 0777 : 0666);
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) mode &= ~static_cast<mode_t>(0222);
  return mode;
}

// The kernel has already taken the calling program's umask from the mode it asked for; the
// creation took this process's umask away again, and that one is the drive's, not the caller's.
// Only the permission bits are set back: a set-group-ID bit a folder took from its parent stays.
// A backing file system that refuses the change leaves the item as made, never more open than
// asked, so the creation still stands.
void keep_asked_permissions(int fd, mode_t asked) {
  struct stat made {};
  if (::fstat(fd, &made) != 0 || (made.st_mode & 0777) == (asked & 0777)) return;
  ::fchmod(fd, (made.st_mode & 07000) | (asked & 0777));
}

NTSTATUS create_ex(FileSystem* fs, std::u16string_view name, std::uint32_t create_options, std::uint32_t access,
                   std::uint32_t file_attributes, const SecurityDescriptor* security, std::uint64_t,
                   FileContext* file_context, FileInfo* info) {
  const auto relative = relative_backing_path(name);
  if (!relative) return relative.error();
  auto place = open_parent(context_of(fs).root_fd.get(), *relative);
  if (!place) return status_of_errno(place.error());
  if (const NTSTATUS status = check_folder_on_drive(context_of(fs), place->folder); !nt_success(status)) return status;
  const bool directory = (create_options & FILE_DIRECTORY_FILE) != 0;
  const mode_t mode = creation_mode(security, file_attributes, directory);
  platform::UniqueFd fd;
  if (directory) {
    const int made = ::mkdirat(place->folder, place->leaf.c_str(), mode);
    note_folder_change(context_of(fs));
    if (made != 0) return last_status();
    fd.reset(::openat(place->folder, place->leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  } else {
    fd.reset(::openat(place->folder, place->leaf.c_str(),
                      open_flags_for_access(access) | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  }
  if (!fd.valid()) return last_status();
  // On the descriptor the new item was opened by, without following a link: nothing but the
  // item the handle stands for can change. Before new_handle, so the reply shows the final mode.
  if (security != nullptr && security->mode) keep_asked_permissions(fd.get(), mode);
  const NTSTATUS status = new_handle(context_of(fs), std::move(fd), file_context, info);
  if (nt_success(status) && (create_options & FILE_DELETE_ON_CLOSE) != 0) handle_of(*file_context).delete_pending = true;
  return status;
}

NTSTATUS overwrite_ex(FileSystem*, FileContext file_context, std::uint32_t, bool, std::uint64_t, FileInfo* info) {
  const int fd = handle_of(file_context).fd.get();
  if (::ftruncate(fd, 0) != 0) return last_status();
  return fill_info(fd, info);
}

// Linux removes by name, not by handle: the handle is closed first, then the name it was
// opened under (as of now) is removed.
NTSTATUS cleanup(FileSystem* fs, FileContext file_context, std::u16string_view name, std::uint32_t flags) {
  PassthroughHandle& handle = handle_of(file_context);
  if ((flags & FspCleanupDelete) == 0 || !handle.delete_pending) return STATUS_SUCCESS;
  handle.fd.reset();
  handle.delete_pending = false;
  const auto relative = relative_backing_path(name);
  if (!relative) return relative.error();
  auto place = open_parent(context_of(fs).root_fd.get(), *relative);
  if (!place) return status_of_errno(place.error());
  const int remove_flags = handle.is_directory ? AT_REMOVEDIR : 0;
  const int removed = ::unlinkat(place->folder, place->leaf.c_str(), remove_flags);
  if (handle.is_directory) note_folder_change(context_of(fs));
  return removed == 0 ? STATUS_SUCCESS : last_status();
}

// Nothing is opened: unlinkat itself refuses a folder that still holds entries, and a name of
// the other kind than the one asked for. rm -r removes the names of one folder one after
// another, so the folder is kept from the removal before while its name still leads to it.
NTSTATUS remove_by_name(FileSystem* fs, std::u16string_view name, bool directory) {
  const auto relative = relative_backing_path(name);
  if (!relative) return relative.error();
  const auto place = entry_place(context_of(fs), *relative, current_folder);
  if (!place) return status_of_errno(place.error());
  const int removed = ::unlinkat(place->folder, place->leaf, directory ? AT_REMOVEDIR : 0);
  if (directory) note_folder_change(context_of(fs));
  return removed == 0 ? STATUS_SUCCESS : last_status();
}

void close(FileSystem*, FileContext file_context) { delete static_cast<PassthroughHandle*>(file_context); }

NTSTATUS read(FileSystem*, FileContext file_context, void* buffer, std::uint64_t offset, std::uint32_t length,
              std::uint32_t* transferred) {
  *transferred = 0;
  if (buffer == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  const ssize_t count = ::pread(handle_of(file_context).fd.get(), buffer, length, static_cast<off_t>(offset));
  if (count < 0) return last_status();
  if (count == 0 && length > 0) return STATUS_END_OF_FILE;
  *transferred = static_cast<std::uint32_t>(count);
  return STATUS_SUCCESS;
}

// Regular files only: a FIFO or a device, opened without blocking, could end a splice half-way,
// and libfuse would then stop splicing for the rest of the session.
NTSTATUS read_source(FileSystem*, FileContext file_context, std::uint64_t, std::uint32_t, int* fd) {
  PassthroughHandle& handle = handle_of(file_context);
  *fd = -1;
  if (!handle.fd.valid()) return STATUS_SUCCESS;
  if (handle.regular_file < 0) {
    struct stat st {};
    handle.regular_file = ::fstat(handle.fd.get(), &st) == 0 && S_ISREG(st.st_mode) ? 1 : 0;
  }
  if (handle.regular_file == 1) *fd = handle.fd.get();
  return STATUS_SUCCESS;
}

NTSTATUS write_all(int fd, const unsigned char* bytes, std::uint32_t length, std::uint64_t offset) {
  std::uint32_t done = 0;
  while (done < length) {
    const ssize_t count = ::pwrite(fd, bytes + done, length - done, static_cast<off_t>(offset + done));
    if (count < 0) {
      if (errno == EINTR) continue;
      return last_status();
    }
    done += static_cast<std::uint32_t>(count);
  }
  return STATUS_SUCCESS;
}

// The caller's idea of where the file ends may be old (the backing file grows beside the
// drive too), so each piece goes to the end the backing file has at that moment.
NTSTATUS append_all(int fd, const unsigned char* bytes, std::uint32_t length) {
  std::uint32_t done = 0;
  while (done < length) {
    const iovec piece{const_cast<unsigned char*>(bytes + done), length - done};
    const ssize_t count = ::pwritev2(fd, &piece, 1, -1, RWF_APPEND);
    if (count < 0) {
      if (errno == EINTR) continue;
      return last_status();
    }
    done += static_cast<std::uint32_t>(count);
  }
  return STATUS_SUCCESS;
}

NTSTATUS write(FileSystem*, FileContext file_context, const void* buffer, std::uint64_t offset,
               std::uint32_t length, bool write_to_end_of_file, bool constrained_io, std::uint32_t* transferred,
               FileInfo* info) {
  *transferred = 0;
  if (buffer == nullptr || info == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  const int fd = handle_of(file_context).fd.get();
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  if (write_to_end_of_file) {
    if (const NTSTATUS status = append_all(fd, bytes, length); !nt_success(status)) return status;
    *transferred = length;
    return fill_info(fd, info);
  }
  if (constrained_io) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return last_status();
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (offset >= size) return STATUS_SUCCESS;
    length = static_cast<std::uint32_t>(std::min<std::uint64_t>(length, size - offset));
  }
  if (const NTSTATUS status = write_all(fd, bytes, length, offset);
      !nt_success(status)) {
    return status;
  }
  *transferred = length;
  return fill_info(fd, info);
}

NTSTATUS flush(FileSystem*, FileContext file_context, FileInfo* info) {
  if (file_context == nullptr) return STATUS_SUCCESS;
  const int fd = handle_of(file_context).fd.get();
  if (fd < 0) return STATUS_SUCCESS;
  if (::fsync(fd) != 0 && errno != EBADF && errno != EINVAL) return last_status();
  return fill_info(fd, info);
}

NTSTATUS get_file_info(FileSystem*, FileContext file_context, FileInfo* info) {
  return fill_info(handle_of(file_context).fd.get(), info);
}

timespec timespec_or_omit(FILETIME time) {
  return time == 0 ? timespec{0, UTIME_OMIT} : timespec_from_filetime(time);
}

// Creation and change times cannot be set on Linux; attributes other than the times have
// no counterpart here either.
NTSTATUS set_basic_info(FileSystem*, FileContext file_context, std::uint32_t, FILETIME, FILETIME last_access_time,
                        FILETIME last_write_time, FILETIME, FileInfo* info) {
  const int fd = handle_of(file_context).fd.get();
  const timespec times[2] = {timespec_or_omit(last_access_time), timespec_or_omit(last_write_time)};
  if (::futimens(fd, times) != 0) {
    if (errno != EBADF || ::utimensat(AT_FDCWD, descriptor_path(fd).c_str(), times, 0) != 0) return last_status();
  }
  return fill_info(fd, info);
}

NTSTATUS set_file_size(FileSystem*, FileContext file_context, std::uint64_t new_size, bool set_allocation_size,
                       FileInfo* info) {
  const int fd = handle_of(file_context).fd.get();
  struct stat st {};
  if (::fstat(fd, &st) != 0) return last_status();
  const bool shrink_only = set_allocation_size;
  if (!shrink_only || new_size < static_cast<std::uint64_t>(st.st_size)) {
    if (::ftruncate(fd, static_cast<off_t>(new_size)) != 0) return last_status();
  }
  return fill_info(fd, info);
}

NTSTATUS rename(FileSystem* fs, FileContext, std::u16string_view name, std::u16string_view new_name,
                bool replace_if_exists) {
  const auto from = relative_backing_path(name);
  if (!from) return from.error();
  const auto to = relative_backing_path(new_name);
  if (!to) return to.error();
  const int root = context_of(fs).root_fd.get();
  auto source = open_parent(root, *from);
  if (!source) return status_of_errno(source.error());
  auto target = open_parent(root, *to);
  if (!target) return status_of_errno(target.error());
  const unsigned int flags = replace_if_exists ? 0 : RENAME_NOREPLACE;
  const int renamed = ::renameat2(source->folder, source->leaf.c_str(), target->folder, target->leaf.c_str(), flags);
  note_folder_change(context_of(fs));
  return renamed == 0 ? STATUS_SUCCESS : last_status();
}

NTSTATUS get_security(FileSystem*, FileContext file_context, SecurityDescriptor* security) {
  struct stat st {};
  if (security != nullptr && ::fstat(handle_of(file_context).fd.get(), &st) == 0) *security = security_of(st);
  return STATUS_SUCCESS;
}

NTSTATUS set_security(FileSystem*, FileContext file_context, std::uint32_t information,
                      const SecurityDescriptor& change) {
  const std::string path = descriptor_path(handle_of(file_context).fd.get());
  if ((information & DACL_SECURITY_INFORMATION) != 0 && change.mode) {
    if (::chmod(path.c_str(), *change.mode) != 0) return last_status();
  }
  const uid_t owner = (information & OWNER_SECURITY_INFORMATION) != 0 && change.owner ? *change.owner : uid_t(-1);
  const gid_t group = (information & GROUP_SECURITY_INFORMATION) != 0 && change.group ? *change.group : gid_t(-1);
  if (owner != uid_t(-1) || group != gid_t(-1)) {
    if (::chown(path.c_str(), owner, group) != 0) return last_status();
  }
  return STATUS_SUCCESS;
}

bool folder_is_empty(int fd) {
  const int listing_fd = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing_fd < 0) return false;
  DIR* listing = ::fdopendir(listing_fd);
  if (listing == nullptr) {
    ::close(listing_fd);
    return false;
  }
  bool empty = true;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view entry_name = entry->d_name;
    if (entry_name != "." && entry_name != "..") {
      empty = false;
      break;
    }
  }
  ::closedir(listing);
  return empty;
}

// Windows refuses to mark a folder with entries for deletion; so does this drive, so that
// rmdir answers ENOTEMPTY before anything is touched.
NTSTATUS set_delete(FileSystem*, FileContext file_context, std::u16string_view, bool delete_file) {
  PassthroughHandle& handle = handle_of(file_context);
  if (delete_file && handle.is_directory && !folder_is_empty(handle.fd.get())) return STATUS_DIRECTORY_NOT_EMPTY;
  handle.delete_pending = delete_file;
  return STATUS_SUCCESS;
}

}  // namespace

FileSystemInterface passthrough_interface() {
  FileSystemInterface table = shared_file_system_interface();
  table.GetVolumeInfo = get_volume_info;
  table.GetSecurityByName = get_security_by_name;
  table.Open = open;
  table.CreateEx = create_ex;
  table.OverwriteEx = overwrite_ex;
  table.Cleanup = cleanup;
  table.Close = close;
  table.Read = read;
  table.ReadSource = read_source;
  table.Write = write;
  table.Flush = flush;
  table.GetFileInfo = get_file_info;
  table.SetBasicInfo = set_basic_info;
  table.SetFileSize = set_file_size;
  table.Rename = rename;
  table.GetSecurity = get_security;
  table.SetSecurity = set_security;
  table.ReadDirectory = passthrough_read_directory;
  table.SetDelete = set_delete;
  table.GetFileInfoByName = get_file_info_by_name;
  table.RemoveByName = remove_by_name;
  return table;
}

FileInfo file_info_from_statx(const struct statx& info) {
  FileInfo out;
  const bool directory = S_ISDIR(info.stx_mode);
  out.FileAttributes = directory ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
  if (!directory && (info.stx_mode & S_IWUSR) == 0) out.FileAttributes = FILE_ATTRIBUTE_READONLY;
  out.PosixMode = info.stx_mode & 07777;
  if (S_ISLNK(info.stx_mode)) out.ReparseTag = IO_REPARSE_TAG_SYMLINK;
  out.IndexNumber = info.stx_ino;
  out.HardLinks = info.stx_nlink;
  out.FileSize = info.stx_size;
  out.AllocationSize = (info.stx_size + kAllocationUnit - 1) / kAllocationUnit * kAllocationUnit;
  const auto as_filetime = [](const statx_timestamp& t) { return filetime_from_timespec({t.tv_sec, t.tv_nsec}); };
  out.LastAccessTime = as_filetime(info.stx_atime);
  out.LastWriteTime = as_filetime(info.stx_mtime);
  out.CreationTime = (info.stx_mask & STATX_BTIME) != 0 ? as_filetime(info.stx_btime) : out.LastWriteTime;
  out.ChangeTime = out.LastWriteTime;
  return out;
}

std::expected<FileInfo, FsError> handle_file_info(int fd) {
  const auto info = handle_statx(fd);
  if (!info) return std::unexpected(fs_error_from_io(info.error()));
  return file_info_from_statx(*info);
}

bool on_backing_device(const PassthroughContext& context, const struct statx& info) {
  return makedev(info.stx_dev_major, info.stx_dev_minor) == context.root_device;
}

}  // namespace lumen::vdrive
