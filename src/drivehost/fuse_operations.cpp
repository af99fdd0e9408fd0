#define FUSE_USE_VERSION 31
#include "src/drivehost/fuse_operations.hpp"

#include <fuse.h>
#include <linux/fuse.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "src/drivehost/directory_buffer.hpp"
#include "src/drivehost/file_system.hpp"
#include "src/drivehost/kernel_request.hpp"
#include "src/drivehost/names.hpp"
#include "src/drivehost/splice_pipe.hpp"
#include "src/drivehost/status_errno.hpp"

namespace lumen::drivehost {
namespace {

// One open file or folder of the kernel, kept in fuse_file_info::fh.
struct OpenFile {
  OpenFile(std::u16string open_name, bool directory) : name(std::move(open_name)), is_directory(directory) {}

  FileContext context = nullptr;
  std::u16string name;
  bool is_directory = false;
  // The two flags below: requests of one open may run at once on the loop's threads (a write
  // beside the close of a duplicate descriptor).
  // Cleanup ran and nothing was written since; a later close need not run it again.
  std::atomic<bool> cleaned_up = false;
  // A write or a cut came through this open. Until one does, a close is taken as the close of
  // a duplicate descriptor (a shell's redirection, dd's output): the change the open itself
  // made (a creation, a cut to zero) goes out with the content written next, or at release.
  std::atomic<bool> written = false;
  // A folder listed with attributes (VolumeParams::ListingAttributes): the offset the kernel
  // asks for next when it goes on reading, and the name it got last, to go on after. The kernel
  // reads one open folder one request at a time.
  off_t listed_offset = 0;
  std::optional<std::u16string> listed_after;
};

// About 140 entries of short names: near a page of the kernel's listing requests, so a drive
// that describes entries as pages take them (read_directory_buffer) describes few that the
// kernel does not take.
constexpr std::uint32_t kDirectoryPageBytes = 16 * 1024;

FileSystem* file_system() { return static_cast<FileSystem*>(fuse_get_context()->private_data); }
const FileSystemInterface& callbacks() { return file_system()->interface; }

int result_of(NTSTATUS status) { return -errno_from_status(status); }

// Requests on a path may come with or without the kernel's open file.
OpenFile* open_file(const fuse_file_info* fi) {
  return fi == nullptr ? nullptr : reinterpret_cast<OpenFile*>(static_cast<std::uintptr_t>(fi->fh));
}

// Reads, writes, flushes and releases always come with the file open() or create() kept.
OpenFile& kept_file(const fuse_file_info* fi) {
  return *reinterpret_cast<OpenFile*>(static_cast<std::uintptr_t>(fi->fh));
}

void keep_open_file(fuse_file_info* fi, std::unique_ptr<OpenFile> file) {
  FileSystem* fs = file_system();
  {
    const std::lock_guard lock(fs->kernel_open_files_mutex);
    fs->kernel_open_files.insert(file.get());
  }
  fi->fh = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(file.release()));
}

std::unique_ptr<OpenFile> released_file(fuse_file_info* fi) {
  OpenFile* file = &kept_file(fi);
  FileSystem* fs = file_system();
  const std::lock_guard lock(fs->kernel_open_files_mutex);
  fs->kernel_open_files.erase(file);
  return std::unique_ptr<OpenFile>(file);
}

// Files only: a folder's listing has no page cache to bypass.
void keep_open_data_file(fuse_file_info* fi, std::unique_ptr<OpenFile> file, const VolumeParams& params) {
  fi->direct_io = params.DirectIo ? 1 : 0;
  // Nothing is written through an open for reading, so its closes have nothing to wait for
  // (drive_flush) and the kernel need not ask: one round trip fewer for each file read.
  fi->noflush = (fi->flags & O_ACCMODE) == O_RDONLY && (fi->flags & O_TRUNC) == 0 ? 1 : 0;
  keep_open_file(fi, std::move(file));
}

// The name a request acts on: the kernel's path when there is one (it follows renames), else
// the name the file was opened under; or the errno that refuses the path.
std::expected<std::u16string, int> request_name(const char* path, const OpenFile* file) {
  if (path != nullptr) return drive_name_from_path(path);
  if (file != nullptr) return file->name;
  return std::unexpected(EINVAL);
}

std::uint32_t access_from_flags(int flags) {
  switch (flags & O_ACCMODE) {
    case O_WRONLY: return FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES;
    case O_RDWR:
      return FILE_READ_DATA | FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES;
    default: return FILE_READ_DATA | FILE_READ_ATTRIBUTES;
  }
}

void fill_stat(const FileInfo& info, const FileSystem& fs, struct stat* st) {
  const VolumeParams& params = fs.volume_params;
  std::memset(st, 0, sizeof *st);
  const bool directory = (info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  mode_t mode = directory ? (S_IFDIR | 0755) : (S_IFREG | 0644);
  if (info.PosixMode) {
    mode = (mode & S_IFMT) | static_cast<mode_t>(*info.PosixMode & 07777);
  } else if ((info.FileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
    mode &= ~static_cast<mode_t>(0222);
  }
  st->st_mode = mode;
  st->st_ino = static_cast<ino_t>(info.IndexNumber);
  st->st_nlink = info.HardLinks != 0 ? info.HardLinks : (directory ? 2 : 1);
  st->st_uid = fs.owner;
  st->st_gid = fs.group;
  st->st_size = static_cast<off_t>(info.FileSize);
  st->st_blksize = params.SectorSize != 0 ? params.SectorSize : 4096;
  st->st_blocks = static_cast<blkcnt_t>((info.AllocationSize + 511) / 512);
  st->st_atim = timespec_from_filetime(info.LastAccessTime);
  st->st_mtim = timespec_from_filetime(info.LastWriteTime);
  st->st_ctim = timespec_from_filetime(info.ChangeTime != 0 ? info.ChangeTime : info.LastWriteTime);
}

// A handle for one request on a path, closed when the request is done: Open, the work, then
// (when asked) Cleanup with the given flags, then Close.
class PathHandle {
 public:
  PathHandle() = default;
  PathHandle(const PathHandle&) = delete;
  PathHandle& operator=(const PathHandle&) = delete;
  ~PathHandle() {
    if (context_ != nullptr) callbacks().Close(file_system(), context_);
  }

  NTSTATUS open(std::u16string name, std::uint32_t create_options, std::uint32_t access) {
    name_ = std::move(name);
    return callbacks().Open(file_system(), name_, create_options, access, &context_, &info_);
  }
  NTSTATUS cleanup(std::uint32_t flags) { return callbacks().Cleanup(file_system(), context_, name_, flags); }

  FileContext context() const { return context_; }
  // The handle outlives the request: the caller closes it.
  FileContext release() { return std::exchange(context_, nullptr); }
  const std::u16string& name() const { return name_; }
  FileInfo& info() { return info_; }

 private:
  FileContext context_ = nullptr;
  std::u16string name_;
  FileInfo info_;
};

// A file removed while open stays open under a name libfuse makes (".fuse_hidden", then its
// node and a count, each as eight hex digits) until its last close: libfuse renames the file to
// it, asks for its attributes by it, and removes it at the end. The drive is only asked whether
// the name is free, and then sees the file removed. A program may make such a name too: what
// tells libfuse's own acts apart is the kernel's request they come within.
constexpr std::string_view kHiddenPrefix = ".fuse_hidden";

std::string_view final_name(const char* path) {
  const std::string_view whole(path);
  return whole.substr(whole.rfind('/') + 1);
}

bool is_hidden_name(const char* path) {
  if (path == nullptr) return false;
  const std::string_view name = final_name(path);
  return name.size() == kHiddenPrefix.size() + 16 && name.starts_with(kHiddenPrefix) &&
         name.find_first_not_of("0123456789abcdef", kHiddenPrefix.size()) == std::string_view::npos;
}

// The node a hidden name was made for; only for a name is_hidden_name accepts.
std::uint64_t node_of_hidden_name(const char* path) {
  return std::strtoull(std::string(final_name(path).substr(kHiddenPrefix.size(), 8)).c_str(), nullptr, 16);
}

// libfuse hides a file it counts open when the kernel removes it, or renames another file over
// it: within the kernel's removal, or within a rename as the step before the rename itself,
// which is the one that goes to the request's own new name.
bool is_libfuse_hide(const char* to) {
  if (!is_hidden_name(to)) return false;
  const KernelRequest& request = kernel_request();
  if (request.opcode == FUSE_UNLINK) return true;
  return (request.opcode == FUSE_RENAME || request.opcode == FUSE_RENAME2) && final_name(to) != request.new_name;
}

// The handle a removed open file answers through, for a request on that file by its hidden
// name; none for any other request. Held, it stays open until the request lets it go.
std::shared_ptr<KeptHandle> hidden_file(const char* path) {
  if (!is_hidden_name(path)) return nullptr;
  FileSystem* fs = file_system();
  const std::lock_guard lock(fs->hidden_files_mutex);
  const auto found = fs->hidden_files.find(kernel_request().node);
  return found == fs->hidden_files.end() ? nullptr : found->second.handle;
}

// Runs `work` on the request's open file when the kernel gave one, else on a handle opened
// for this request alone (ended with Cleanup when `cleanup_after` is set).
template <class Work>
int with_handle(const char* path, fuse_file_info* fi, std::uint32_t access, bool cleanup_after, Work work) {
  if (OpenFile* file = open_file(fi)) return result_of(work(file->context, *file));
  if (const auto hidden = hidden_file(path)) {
    OpenFile removed(u"", false);
    removed.context = hidden->context;
    return result_of(work(hidden->context, removed));
  }
  const auto name = request_name(path, nullptr);
  if (!name) return -name.error();
  PathHandle handle;
  if (const NTSTATUS status = handle.open(*name, 0, access); !nt_success(status)) return result_of(status);
  OpenFile temporary(handle.name(), false);
  temporary.context = handle.context();
  NTSTATUS status = work(handle.context(), temporary);
  if (cleanup_after) {
    const NTSTATUS cleaned = handle.cleanup(0);
    if (nt_success(status)) status = cleaned;
  }
  return result_of(status);
}

void* drive_init(fuse_conn_info* connection, fuse_config* cfg) {
  FileSystem* fs = file_system();
  // Replies named by a descriptor travel by splice only when this is wanted; libfuse does
  // not want it on its own.
  fs->splice_read_replies = fs->interface.ReadSource != nullptr &&
                            (connection->capable & FUSE_CAP_SPLICE_WRITE) != 0 &&
                            pipe_can_carry_read_reply(kMaxReadBytes);
  if (fs->splice_read_replies) connection->want |= FUSE_CAP_SPLICE_WRITE;
  connection->max_read = kMaxReadBytes;
  // Left to itself the kernel asks for attributes with the first page of a listing only, and
  // looks up each name of the later pages.
  if (fs->volume_params.ListingAttributes) connection->want &= ~static_cast<unsigned>(FUSE_CAP_READDIRPLUS_AUTO);
  const double timeout = fs->volume_params.FileInfoTimeout / 1000.0;
  // A file removed while open goes on answering its descriptor's requests under a hidden name
  // (see is_hidden_name); removed outright, its attribute requests would find no path.
  cfg->hard_remove = 0;
  cfg->nullpath_ok = 1;
  cfg->use_ino = fs->volume_params.IndexNumbers ? 1 : 0;
  cfg->entry_timeout = timeout;
  cfg->attr_timeout = timeout;
  cfg->negative_timeout = 0;
  return fs;
}

int info_by_name(const char* path, FileInfo* info) {
  const auto name = request_name(path, nullptr);
  if (!name) return -name.error();
  return result_of(callbacks().GetFileInfoByName(file_system(), *name, info));
}

int drive_getattr(const char* path, struct stat* st, fuse_file_info* fi) {
  FileInfo info;
  const bool by_name =
      open_file(fi) == nullptr && callbacks().GetFileInfoByName != nullptr && hidden_file(path) == nullptr;
  const int result = by_name ? info_by_name(path, &info)
                             : with_handle(path, fi, FILE_READ_ATTRIBUTES, false, [&](FileContext context, OpenFile&) {
                                 return callbacks().GetFileInfo(file_system(), context, &info);
                               });
  if (result == 0) fill_stat(info, *file_system(), st);
  return result;
}

int open_existing(const std::u16string& name, fuse_file_info* fi) {
  FileInfo info;
  auto file = std::make_unique<OpenFile>(name, false);
  NTSTATUS status = callbacks().Open(file_system(), name, 0, access_from_flags(fi->flags), &file->context, &info);
  if (!nt_success(status)) return result_of(status);
  if ((fi->flags & O_TRUNC) != 0) {
    status = callbacks().OverwriteEx(file_system(), file->context, 0, false, 0, &info);
    if (!nt_success(status)) {
      callbacks().Close(file_system(), file->context);
      return result_of(status);
    }
  }
  keep_open_data_file(fi, std::move(file), file_system()->volume_params);
  return 0;
}

int drive_open(const char* path, fuse_file_info* fi) {
  const auto name = drive_name_from_path(path);
  if (!name) return -name.error();
  return open_existing(*name, fi);
}

SecurityDescriptor security_of_mode(mode_t mode) { return {.owner = {}, .group = {}, .mode = mode & 07777}; }

std::uint32_t attributes_of_mode(mode_t mode) {
  return (mode & 0222) == 0 ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL;
}

int drive_create(const char* path, mode_t mode, fuse_file_info* fi) {
  const auto name = drive_name_from_path(path);
  if (!name) return -name.error();
  auto file = std::make_unique<OpenFile>(*name, false);
  FileInfo info;
  const SecurityDescriptor security = security_of_mode(mode);
  const NTSTATUS status =
      callbacks().CreateEx(file_system(), *name, FILE_NON_DIRECTORY_FILE, access_from_flags(fi->flags),
                           attributes_of_mode(mode), &security, 0, &file->context, &info);
  // The name appeared since the kernel looked it up: without O_EXCL that is an ordinary open.
  if (status == STATUS_OBJECT_NAME_COLLISION && (fi->flags & O_EXCL) == 0) return open_existing(*name, fi);
  if (!nt_success(status)) return result_of(status);
  keep_open_data_file(fi, std::move(file), file_system()->volume_params);
  return 0;
}

int drive_mkdir(const char* path, mode_t mode) {
  const auto name = drive_name_from_path(path);
  if (!name) return -name.error();
  FileContext context = nullptr;
  FileInfo info;
  const SecurityDescriptor security = security_of_mode(mode);
  NTSTATUS status = callbacks().CreateEx(file_system(), *name, FILE_DIRECTORY_FILE, FILE_READ_ATTRIBUTES,
                                         FILE_ATTRIBUTE_DIRECTORY, &security, 0, &context, &info);
  if (!nt_success(status)) return result_of(status);
  status = callbacks().Cleanup(file_system(), context, *name, 0);
  callbacks().Close(file_system(), context);
  return result_of(status);
}

// The reply's bytes in a buffer of ours, filled by the drive's Read. libfuse frees the buffer
// and the vector with free().
int read_into_buffer(FileContext context, size_t size, off_t offset, fuse_bufvec** out) {
  auto* vector = static_cast<fuse_bufvec*>(std::malloc(sizeof(fuse_bufvec)));
  void* bytes = std::malloc(std::max<size_t>(size, 1));
  if (vector == nullptr || bytes == nullptr) {
    std::free(vector);
    std::free(bytes);
    return -ENOMEM;
  }
  std::uint32_t transferred = 0;
  const NTSTATUS status = callbacks().Read(file_system(), context, bytes, static_cast<std::uint64_t>(offset),
                                           static_cast<std::uint32_t>(size), &transferred);
  if (!nt_success(status) && status != STATUS_END_OF_FILE) {
    std::free(vector);
    std::free(bytes);
    return result_of(status);
  }
  *vector = FUSE_BUFVEC_INIT(nt_success(status) ? transferred : 0);
  vector->buf[0].mem = bytes;
  *out = vector;
  return 0;
}

// The bytes a read of `size` at `offset` finds in the file before its end, as the file is now.
// Asked for more, libfuse splices what there is, tries once more, then takes the shortfall for a
// pipe that ran full: it maps a buffer of the whole size and reads into it, only to find the
// end. Files read whole (most small ones) end each read that way, and a reader's last read
// starts at the end. The end may move before the splice: a file grown since answers short, as
// a read at that moment may, and one shrunk since takes libfuse's way above.
size_t bytes_before_end(int fd, size_t size, off_t offset) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return size;
  if (offset >= st.st_size) return 0;
  return std::min<size_t>(size, static_cast<size_t>(st.st_size - offset));
}

// The reply's bytes named by the file that holds them: libfuse moves them from that file's
// pages through a pipe to the kernel channel, and reads a reply under two pages into a buffer
// itself, where a short count costs one read more at most: only a reply to be spliced is held
// to the file's end first. A read at the end gets the empty reply without either.
int read_from_descriptor(int fd, size_t size, off_t offset, fuse_bufvec** out) {
  static const size_t spliced_from = 2 * static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  auto* vector = static_cast<fuse_bufvec*>(std::malloc(sizeof(fuse_bufvec)));
  if (vector == nullptr) return -ENOMEM;
  if (size >= spliced_from) size = bytes_before_end(fd, size, offset);
  *vector = FUSE_BUFVEC_INIT(size);
  *out = vector;
  if (size == 0) return 0;
  vector->buf[0].flags = static_cast<fuse_buf_flags>(FUSE_BUF_IS_FD | FUSE_BUF_FD_SEEK | FUSE_BUF_FD_RETRY);
  vector->buf[0].fd = fd;
  vector->buf[0].pos = offset;
  return 0;
}

int drive_read_buf(const char*, fuse_bufvec** out, size_t size, off_t offset, fuse_file_info* fi) {
  const FileContext context = kept_file(fi).context;
  if (file_system()->splice_read_replies) {
    int fd = -1;
    const NTSTATUS status = callbacks().ReadSource(file_system(), context, static_cast<std::uint64_t>(offset),
                                                   static_cast<std::uint32_t>(size), &fd);
    if (!nt_success(status)) return result_of(status);
    if (fd >= 0) return read_from_descriptor(fd, size, offset, out);
  }
  return read_into_buffer(context, size, offset, out);
}

int drive_write(const char*, const char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
  OpenFile& file = kept_file(fi);
  std::uint32_t transferred = 0;
  FileInfo info;
  const NTSTATUS status =
      callbacks().Write(file_system(), file.context, buffer, static_cast<std::uint64_t>(offset),
                        static_cast<std::uint32_t>(size), (fi->flags & O_APPEND) != 0, false, &transferred, &info);
  file.cleaned_up = false;
  file.written = true;
  if (!nt_success(status)) return result_of(status);
  return static_cast<int>(transferred);
}

// Every close(2) of every descriptor of the open comes here and waits for it, so the drive's
// last-close work (a write-back) is done when close returns, and its failure is close's error.
// The kernel does not say which close is the last: an open that wrote nothing yet leaves the
// work to a later close or to release, so a file is never sent first empty and then again.
int drive_flush(const char* path, fuse_file_info* fi) {
  OpenFile& file = kept_file(fi);
  if (file.cleaned_up || !file.written) return 0;
  const auto name = request_name(path, &file);
  file.cleaned_up = true;
  return result_of(callbacks().Cleanup(file_system(), file.context, name.value_or(file.name), 0));
}

int drive_release(const char* path, fuse_file_info* fi) {
  const std::unique_ptr<OpenFile> file = released_file(fi);
  if (!file->cleaned_up) {
    const auto name = request_name(path, file.get());
    callbacks().Cleanup(file_system(), file->context, name.value_or(file->name), 0);
  }
  callbacks().Close(file_system(), file->context);
  return 0;
}

int drive_fsync(const char*, int, fuse_file_info* fi) {
  FileInfo info;
  return result_of(callbacks().Flush(file_system(), kept_file(fi).context, &info));
}

int drive_truncate(const char* path, off_t size, fuse_file_info* fi) {
  return with_handle(path, fi, FILE_WRITE_DATA, true, [&](FileContext context, OpenFile& file) {
    FileInfo info;
    file.cleaned_up = false;
    file.written = true;
    return callbacks().SetFileSize(file_system(), context, static_cast<std::uint64_t>(size), false, &info);
  });
}

// Removes the entry. With `kept`, the handle it was removed through stays open and is handed
// over, so the removed item can still be asked about.
int remove_entry(const char* path, std::uint32_t create_options, FileContext* kept = nullptr) {
  const auto name = drive_name_from_path(path);
  if (!name) return -name.error();
  PathHandle handle;
  NTSTATUS status = STATUS_SUCCESS;
  if (callbacks().RemoveByName != nullptr) {
    if (kept != nullptr) status = handle.open(*name, create_options, FILE_READ_ATTRIBUTES);
    if (nt_success(status)) {
      status = callbacks().RemoveByName(file_system(), *name, (create_options & FILE_DIRECTORY_FILE) != 0);
    }
  } else {
    status = handle.open(*name, create_options, DELETE);
    if (!nt_success(status)) return result_of(status);
    status = callbacks().SetDelete(file_system(), handle.context(), *name, true);
    if (!nt_success(status)) {
      handle.cleanup(0);
      return result_of(status);
    }
    status = handle.cleanup(FspCleanupDelete);
  }
  if (nt_success(status) && kept != nullptr) *kept = handle.release();
  return result_of(status);
}

// libfuse hides a removed open file (or an open file a rename replaces) by renaming it to a
// hidden name: the drive removes the item, and the handle it was removed through answers for it
// under that name until libfuse removes the name after the file's last close. A file hidden
// again (its hidden name removed or renamed over while it is still open) keeps its first handle:
// the drive has removed it already.
int hide_open_file(const char* path, const char* hidden_path) {
  FileSystem* fs = file_system();
  const std::uint64_t node = node_of_hidden_name(hidden_path);
  kernel_request().hidden_node = node;
  {
    const std::lock_guard lock(fs->hidden_files_mutex);
    if (fs->hidden_files.contains(node)) return 0;
  }
  FileContext kept = nullptr;
  if (const int result = remove_entry(path, FILE_NON_DIRECTORY_FILE, &kept); result != 0) return result;
  const std::lock_guard lock(fs->hidden_files_mutex);
  fs->hidden_files.emplace(node, HiddenFile{.handle = std::make_shared<KeptHandle>(fs, kept),
                                            .hidden_from = path,
                                            .hide_number = ++fs->hides_made});
  return 0;
}

// Whether libfuse removes within this request of its own accord: it removes a hidden file at
// the file's last release, within the removal that hid it when the file closed meanwhile, and
// within an open or a creation whose caller gave up on it before the answer came, where libfuse
// releases the file at once. Never a program's removal.
bool libfuse_removes(const KernelRequest& request) {
  switch (request.opcode) {
    case FUSE_RELEASE:
    case FUSE_OPEN:
    case FUSE_CREATE: return true;
    case FUSE_UNLINK: return request.hidden_node != 0;
    default: return false;
  }
}

// The hidden file libfuse removes within this request, under its fs->hidden_files_mutex:
// named by its hidden name (at a release, within the removal that hid it, or within an open,
// which found it under that name), or, within a given-up creation, by the name the file was
// created under, which it still had when it was hidden, as the last file hidden from that name.
auto hidden_file_removed(FileSystem& fs, const char* path) {
  const KernelRequest& request = kernel_request();
  if (request.opcode == FUSE_CREATE) {
    auto last = fs.hidden_files.end();
    for (auto entry = fs.hidden_files.begin(); entry != fs.hidden_files.end(); ++entry) {
      if (entry->second.hidden_from != path) continue;
      if (last == fs.hidden_files.end() || entry->second.hide_number > last->second.hide_number) last = entry;
    }
    return last;
  }
  if (!is_hidden_name(path)) return fs.hidden_files.end();
  const std::uint64_t node = request.opcode == FUSE_UNLINK ? request.hidden_node : request.node;
  return node == node_of_hidden_name(path) ? fs.hidden_files.find(node) : fs.hidden_files.end();
}

// The end of a removed open file's hidden name: its kept handle goes once no request uses it.
void forget_hidden_file(const char* path) {
  FileSystem* fs = file_system();
  std::shared_ptr<KeptHandle> kept;
  const std::lock_guard lock(fs->hidden_files_mutex);
  const auto found = hidden_file_removed(*fs, path);
  if (found == fs->hidden_files.end()) return;
  kept = std::move(found->second.handle);
  fs->hidden_files.erase(found);
}

// libfuse's own removal removes nothing more from the drive: the file went from it when it was
// hidden, and a file under its name now is another program's.
int drive_unlink(const char* path) {
  if (!libfuse_removes(kernel_request())) return remove_entry(path, FILE_NON_DIRECTORY_FILE);
  forget_hidden_file(path);
  return 0;
}
int drive_rmdir(const char* path) { return remove_entry(path, FILE_DIRECTORY_FILE); }

int drive_rename(const char* from, const char* to, unsigned int flags) {
  if ((flags & RENAME_EXCHANGE) != 0) return -EINVAL;
  if (is_libfuse_hide(to)) return hide_open_file(from, to);
  const auto name = drive_name_from_path(from);
  const auto new_name = drive_name_from_path(to);
  if (!name) return -name.error();
  if (!new_name) return -new_name.error();
  PathHandle handle;
  NTSTATUS status = handle.open(*name, 0, DELETE);
  if (!nt_success(status)) return result_of(status);
  const bool replace_if_exists = (flags & RENAME_NOREPLACE) == 0;
  status = callbacks().Rename(file_system(), handle.context(), *name, *new_name, replace_if_exists);
  const NTSTATUS cleaned = handle.cleanup(0);
  return result_of(nt_success(status) ? cleaned : status);
}

int drive_opendir(const char* path, fuse_file_info* fi) {
  const auto name = request_name(path, nullptr);
  if (!name) return -name.error();
  auto file = std::make_unique<OpenFile>(*name, true);
  FileInfo info;
  const NTSTATUS status =
      callbacks().Open(file_system(), *name, FILE_DIRECTORY_FILE, FILE_READ_DATA | FILE_READ_ATTRIBUTES,
                       &file->context, &info);
  if (!nt_success(status)) return result_of(status);
  keep_open_file(fi, std::move(file));
  return 0;
}

// Each entry of the whole listing at once: libfuse keeps them and answers the kernel's
// requests from its copy, but then sends no attributes with them.
int list_all(const OpenFile& file, void* out, fuse_fill_dir_t filler) {
  const FileSystem& fs = *file_system();
  auto page = std::make_unique<std::array<unsigned char, kDirectoryPageBytes>>();
  std::optional<std::u16string> marker;
  while (true) {
    std::uint32_t transferred = 0;
    const NTSTATUS status = callbacks().ReadDirectory(file_system(), file.context, std::nullopt, marker,
                                                      page->data(), kDirectoryPageBytes, &transferred);
    if (!nt_success(status)) return result_of(status);
    if (transferred == 0) return 0;
    bool full = false;
    for_each_dir_info(page->data(), transferred, [&](const FileInfo& info, std::u16string_view name) {
      marker = std::u16string(name);
      if (full || !is_listable_name(name)) return;
      struct stat st;
      fill_stat(info, fs, &st);
      full = filler(out, utf8_from_utf16(name)->c_str(), &st, 0, static_cast<fuse_fill_dir_flags>(0)) != 0;
    });
    if (full) return 0;
  }
}

// As many entries from `offset` on as the kernel's request holds, each numbered by its place in
// the listing (an entry's offset is where the listing goes on after it), with its attributes when
// the kernel asks for them: libfuse sends attributes only for entries given this way. A request
// that goes on where the last one ended goes on after the name it ended with; any other offset
// (a seek) counts entries from the start.
int list_from(OpenFile& file, void* out, fuse_fill_dir_t filler, off_t offset, bool with_attributes) {
  const FileSystem& fs = *file_system();
  const bool goes_on = offset != 0 && offset == file.listed_offset && file.listed_after.has_value();
  std::optional<std::u16string> marker = goes_on ? file.listed_after : std::nullopt;
  off_t to_skip = goes_on ? 0 : offset;
  off_t position = goes_on ? offset : 0;
  auto page = std::make_unique<std::array<unsigned char, kDirectoryPageBytes>>();
  bool full = false;
  while (!full) {
    std::uint32_t transferred = 0;
    const NTSTATUS status = callbacks().ReadDirectory(file_system(), file.context, std::nullopt, marker,
                                                      page->data(), kDirectoryPageBytes, &transferred);
    if (!nt_success(status)) return result_of(status);
    if (transferred == 0) break;
    for_each_dir_info(page->data(), transferred, [&](const FileInfo& info, std::u16string_view name) {
      if (full) return;
      const std::optional<std::u16string> previous = std::move(marker);
      marker = std::u16string(name);
      if (!is_listable_name(name)) return;
      if (to_skip > 0) {
        --to_skip;
        ++position;
        return;
      }
      struct stat st;
      fill_stat(info, fs, &st);
      // A link's entry (ReparseTag) describes the link, where a lookup answers for its target.
      const auto flags = with_attributes && info.ReparseTag == 0 ? FUSE_FILL_DIR_PLUS : fuse_fill_dir_flags{};
      full = filler(out, utf8_from_utf16(name)->c_str(), &st, position + 1, flags) != 0;
      if (full) {
        marker = previous;
      } else {
        ++position;
      }
    });
  }
  file.listed_offset = position;
  file.listed_after = std::move(marker);
  return 0;
}

int drive_readdir(const char*, void* out, fuse_fill_dir_t filler, off_t offset, fuse_file_info* fi,
                  fuse_readdir_flags flags) {
  OpenFile& file = kept_file(fi);
  if (!file_system()->volume_params.ListingAttributes) return list_all(file, out, filler);
  return list_from(file, out, filler, offset, (flags & FUSE_READDIR_PLUS) != 0);
}

int drive_releasedir(const char* path, fuse_file_info* fi) {
  const std::unique_ptr<OpenFile> file = released_file(fi);
  const auto name = request_name(path, file.get());
  callbacks().Cleanup(file_system(), file->context, name.value_or(file->name), 0);
  callbacks().Close(file_system(), file->context);
  return 0;
}

FILETIME filetime_of_request(const timespec& time) {
  if (time.tv_nsec == UTIME_OMIT) return 0;
  if (time.tv_nsec == UTIME_NOW) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return filetime_from_timespec(now);
  }
  return filetime_from_timespec(time);
}

int drive_utimens(const char* path, const timespec times[2], fuse_file_info* fi) {
  const FILETIME access_time = filetime_of_request(times[0]);
  const FILETIME write_time = filetime_of_request(times[1]);
  return with_handle(path, fi, FILE_WRITE_ATTRIBUTES, false, [&](FileContext context, OpenFile&) {
    FileInfo info;
    return callbacks().SetBasicInfo(file_system(), context, INVALID_FILE_ATTRIBUTES, 0, access_time, write_time, 0,
                                    &info);
  });
}

int drive_chmod(const char* path, mode_t mode, fuse_file_info* fi) {
  const SecurityDescriptor change = security_of_mode(mode);
  return with_handle(path, fi, WRITE_DAC, false, [&](FileContext context, OpenFile&) {
    return callbacks().SetSecurity(file_system(), context, DACL_SECURITY_INFORMATION, change);
  });
}

int drive_chown(const char* path, uid_t owner, gid_t group, fuse_file_info* fi) {
  SecurityDescriptor change;
  std::uint32_t information = 0;
  if (owner != static_cast<uid_t>(-1)) {
    change.owner = owner;
    information |= OWNER_SECURITY_INFORMATION;
  }
  if (group != static_cast<gid_t>(-1)) {
    change.group = group;
    information |= GROUP_SECURITY_INFORMATION;
  }
  return with_handle(path, fi, WRITE_OWNER, false, [&](FileContext context, OpenFile&) {
    return callbacks().SetSecurity(file_system(), context, information, change);
  });
}

// Sizes travel in bytes (a fragment of one byte), so a volume of a few bytes still shows exactly.
int drive_statfs(const char*, struct statvfs* out) {
  VolumeInfo info;
  const NTSTATUS status = callbacks().GetVolumeInfo(file_system(), &info);
  if (!nt_success(status)) return result_of(status);
  const VolumeParams& params = file_system()->volume_params;
  std::memset(out, 0, sizeof *out);
  out->f_bsize = static_cast<unsigned long>(params.SectorSize) * std::max<std::uint16_t>(params.SectorsPerAllocationUnit, 1);
  out->f_frsize = 1;
  out->f_blocks = info.TotalSize;
  out->f_bfree = info.FreeSize;
  out->f_bavail = info.FreeSize;
  out->f_namemax = kMaxNameBytes;
  return 0;
}

// No drive of ours keeps extended attributes (GetEa and SetEa refuse on both). Answered here
// rather than left out of the table: libfuse would answer ENOSYS, on which the kernel itself
// answers a POSIX ACL name with "no data", so ls -l asks again for every entry; "not supported"
// tells it once for the whole drive.
int drive_getxattr(const char*, const char*, char*, size_t) { return -EOPNOTSUPP; }
int drive_listxattr(const char*, char*, size_t) { return -EOPNOTSUPP; }
int drive_setxattr(const char*, const char*, const char*, size_t, int) { return -EOPNOTSUPP; }
int drive_removexattr(const char*, const char*) { return -EOPNOTSUPP; }

fuse_operations make_operations() {
  fuse_operations operations{};
  operations.init = drive_init;
  operations.getattr = drive_getattr;
  operations.open = drive_open;
  operations.create = drive_create;
  operations.mkdir = drive_mkdir;
  operations.read_buf = drive_read_buf;
  operations.write = drive_write;
  operations.flush = drive_flush;
  operations.release = drive_release;
  operations.fsync = drive_fsync;
  operations.truncate = drive_truncate;
  operations.unlink = drive_unlink;
  operations.rmdir = drive_rmdir;
  operations.rename = drive_rename;
  operations.opendir = drive_opendir;
  operations.readdir = drive_readdir;
  operations.releasedir = drive_releasedir;
  operations.utimens = drive_utimens;
  operations.chmod = drive_chmod;
  operations.chown = drive_chown;
  operations.statfs = drive_statfs;
  operations.getxattr = drive_getxattr;
  operations.listxattr = drive_listxattr;
  operations.setxattr = drive_setxattr;
  operations.removexattr = drive_removexattr;
  return operations;
}

}  // namespace

const fuse_operations& drive_operations() {
  static const fuse_operations operations = make_operations();
  return operations;
}

// Runs outside any request, so the drive comes as an argument rather than from the request's
// context.
void close_abandoned_files(FileSystem& fs) {
  const std::lock_guard lock(fs.kernel_open_files_mutex);
  const std::lock_guard hidden(fs.hidden_files_mutex);
  for (void* record : fs.kernel_open_files) {
    const std::unique_ptr<OpenFile> file(static_cast<OpenFile*>(record));
    if (!file->cleaned_up) fs.interface.Cleanup(&fs, file->context, file->name, 0);
    fs.interface.Close(&fs, file->context);
  }
  fs.kernel_open_files.clear();
  fs.hidden_files.clear();
}

KeptHandle::~KeptHandle() { fs->interface.Close(fs, context); }

}  // namespace lumen::drivehost
