// The cloud drive's callbacks for lookups, content and listings; Cleanup and Rename are in
// write_back.cpp.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "src/drivehost/drive_host.hpp"
#include "src/drivehost/filetime.hpp"
#include "src/drivehost/fs_error.hpp"
#include "src/drivehost/names.hpp"
#include "platform/uuid.hpp"
#include "src/vfs/cache.hpp"
#include "src/vfs/cloud_names.hpp"
#include "src/vfs/cloud_fs_callbacks.hpp"
#include "src/vfs/file_info.hpp"
#include "src/vfs/index_numbers.hpp"
#include "src/vfs/open_files.hpp"
#include "src/vfs/unsent_record.hpp"

namespace lumen {

using namespace drivehost;

namespace {

constexpr std::uint64_t kDefaultTotalBytes = 0x1000000000ULL;  // 64 GiB
constexpr std::size_t kMaxNameUnits = 260;
constexpr std::u16string_view kVolumeLabel = u"Lumenhold";

NTSTATUS last_status() { return fs_error_to_status(last_fs_error()); }

std::optional<CloudFsNode> node_at(CloudFsContext& context, std::string_view path) {
  const std::shared_lock tree(context.tree_mutex);
  const auto found = context.tree.nodes.find(path);
  if (found == context.tree.nodes.end()) return std::nullopt;
  return found->second;
}

// What the cache file must hold to be taken as the item's content: the tree's node, when the
// tree still shows this item, else what the open learnt at Open.
CloudFsNode listed_node(CloudFsContext& context, const CloudFsHandle& handle) {
  auto node = node_at(context, handle.item->path);
  if (node && node->id == handle.item->id) return std::move(*node);
  return CloudFsNode{handle.item->id, handle.size, 0, false};
}

std::uint64_t listed_size(CloudFsContext& context, const CloudFsHandle& handle) {
  return listed_node(context, handle).size;
}

// The listed length, and, where the listing gives a version and the cache folder keeps notes,
// that version: a file of the same length fetched before the cloud changed is not the cloud's.
bool holds_listed_content(const std::filesystem::path& cache_path, const CloudFsNode& listed) {
  if (file_length(cache_path) != listed.size) return false;
  if (listed.version.empty()) return true;
  const CacheMark mark = read_cache_mark(cache_path);
  return !mark.supported || (mark.version && mark.version->version == listed.version && mark.version->size == listed.size);
}

// The size every request of this open reports: the shared cache file's while any open has it
// or it holds unsent changes, else the tree's (which a write-back through another open may
// have changed since this open began).
std::uint64_t reported_size(CloudFsContext& context, CloudFsHandle& handle) {
  const std::lock_guard files(context.files_mutex);
  if (const auto size = live_size(context, handle)) return *size;
  return listed_size(context, handle);
}

// The time every request of this open reports: the cache file's while its content is live
// there (it was written now), else the tree's, else what the open learnt at Open.
std::uint64_t reported_time(CloudFsContext& context, CloudFsHandle& handle) {
  const std::lock_guard files(context.files_mutex);
  if (const auto time = live_write_time(context, handle)) return *time;
  const auto node = node_at(context, handle.item->path);
  return node && node->id == handle.item->id ? node->mtime : handle.mtime;
}

void fill_handle_info(CloudFsContext& context, CloudFsHandle& handle, FileInfo* info) {
  if (info == nullptr) return;
  std::string id;
  std::uint64_t number = 0;
  {
    const std::lock_guard files(context.files_mutex);
    id = handle.item->id;
    number = handle.item->number;
  }
  const std::uint64_t size = handle.is_dir ? 0 : reported_size(context, handle);
  *info = node_file_info(CloudFsNode{id, size, reported_time(context, handle), handle.is_dir, "", number});
}

// Whether the cache file may be fetched over: not while another open has it open, and never
// while it holds changes the cloud has not taken. The caller holds files_mutex.
bool may_fetch_over(const DriveItem& item) { return item.opened == 0 && !item.holds_changes(); }

// The open's first change is recorded before it is made (see note_dirty).
NTSTATUS note_change(CloudFsContext& context, CloudFsHandle& handle) {
  const std::lock_guard files(context.files_mutex);
  // A removed file's changes go nowhere: nothing is to name them for a send.
  if (handle.item->unlinked) return STATUS_SUCCESS;
  return note_dirty(context, handle);
}

std::string current_id(CloudFsContext& context, const CloudFsHandle& handle) {
  const std::lock_guard files(context.files_mutex);
  return handle.item->id;
}

NTSTATUS get_volume_info(FileSystem* fs, VolumeInfo* info) {
  const CloudFsContext& context = cloud_context(fs);
  info->TotalSize = context.total_bytes == 0 ? kDefaultTotalBytes : context.total_bytes;
  info->FreeSize = context.total_bytes == 0 ? 0 : std::min(context.total_bytes, context.free_bytes);
  std::fill(std::begin(info->VolumeLabel), std::end(info->VolumeLabel), u'\0');
  std::copy(kVolumeLabel.begin(), kVolumeLabel.end(), info->VolumeLabel);
  info->VolumeLabelLength = static_cast<std::uint16_t>(kVolumeLabel.size() * sizeof(char16_t));
  return STATUS_SUCCESS;
}

NTSTATUS get_security_by_name(FileSystem* fs, std::u16string_view name, std::uint32_t* attributes,
                              SecurityDescriptor* security) {
  CloudFsContext& context = cloud_context(fs);
  const auto node = node_at(context, fsp_name_to_path(name));
  if (!node) return STATUS_OBJECT_NAME_NOT_FOUND;
  if (security != nullptr) *security = context.security_descriptor;
  if (attributes != nullptr) *attributes = node_file_info(*node).FileAttributes;
  return STATUS_SUCCESS;
}

// An open that may change the item's content, or delete or rename it.
constexpr std::uint32_t kChangingAccess = FILE_WRITE_DATA | FILE_APPEND_DATA | DELETE;

NTSTATUS open(FileSystem* fs, std::u16string_view name, std::uint32_t, std::uint32_t granted_access,
              FileContext* file_context, FileInfo* info) {
  CloudFsContext& context = cloud_context(fs);
  auto handle = std::make_unique<CloudFsHandle>();
  const std::string path = fsp_name_to_path(name);
  std::unique_lock files(context.files_mutex);
  auto node = node_at(context, path);
  std::optional<CacheNameHold> hold;
  while (node) {
    const auto wanted = cache_name_to_hold(context, path, *node);
    if (!wanted || (hold && hold->name() == *wanted)) break;
    // A cache command may hold the name until it has cleared the file: that is waited for
    // without the drive's lock, so the requests of every other file go on meanwhile.
    files.unlock();
    hold.reset();
    hold.emplace(*wanted);
    files.lock();
    node = node_at(context, path);
  }
  if (!node) return STATUS_OBJECT_NAME_NOT_FOUND;
  if (is_synthetic_id(node->id) && (granted_access & kChangingAccess) != 0) return STATUS_ACCESS_DENIED;
  handle->item = item_for_open(context, path, *node, std::move(hold));
  handle->mtime = node->mtime;
  handle->size = node->size;
  handle->is_dir = node->is_dir;
  register_handle(context, *handle);
  if (const auto size = live_size(context, *handle)) handle->size = node->size = *size;
  *info = node_file_info(*node);
  *file_context = handle.release();
  return STATUS_SUCCESS;
}

// A new item needs a free name in an existing folder.
NTSTATUS check_new_name(CloudFsContext& context, std::string_view path) {
  const std::shared_lock tree(context.tree_mutex);
  if (path.empty() || context.tree.nodes.contains(path)) return STATUS_OBJECT_NAME_COLLISION;
  const auto parent = context.tree.nodes.find(split_parent(path).first);
  if (parent == context.tree.nodes.end() || !parent->second.is_dir) return STATUS_OBJECT_PATH_NOT_FOUND;
  return STATUS_SUCCESS;
}

// The new file's cache file, kept open for the writes that follow and naming the file's path.
// Failing here is harmless: ensure_cached creates the file when it opens it, and the unsent
// record then names it. Says where the change is recorded.
DirtyRecord open_new_cache_file(const CloudFsContext& context, CloudFsHandle& handle) {
  const DriveItem& item = *handle.item;
  handle.file.reset(::open(item.cache_path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  const bool marked = mark_new_cache_file(handle.file.get(), item.cache_path, context.account, item.path);
  return marked ? DirtyRecord::on_cache_file : DirtyRecord::in_record;
}

// The caller holds files_mutex.
void undo_new_file(CloudFsContext& context, CloudFsHandle& handle) {
  {
    const std::unique_lock tree(context.tree_mutex);
    remove_subtree(context.tree, handle.item->path);
  }
  // Its cache file goes as the item, now unlinked, is let go.
  forget_items(context, handle.item->path);
  note_closed(handle);
  unregister_handle(context, handle);
}

NTSTATUS create_ex(FileSystem* fs, std::u16string_view name, std::uint32_t create_options, std::uint32_t,
                   std::uint32_t, const SecurityDescriptor*, std::uint64_t, FileContext* file_context,
                   FileInfo* info) {
  CloudFsContext& context = cloud_context(fs);
  auto handle = std::make_unique<CloudFsHandle>();
  const std::string path = fsp_name_to_path(name);
  handle->is_dir = (create_options & FILE_DIRECTORY_FILE) != 0;
  if (const NTSTATUS status = cloud_name_status(split_parent(path).second); !nt_success(status)) return status;
  if (const NTSTATUS status = check_new_name(context, path); !nt_success(status)) return status;
  std::string id;
  if (handle->is_dir) {
    auto made = context.store->create_folder(path);
    if (!made) return STATUS_UNEXPECTED_IO_ERROR;
    id = std::move(*made);
  }
  const std::string cache_name = handle->is_dir ? std::string() : "new-" + platform::uuid_v4();
  const CloudFsNode made{id, 0, 0, handle->is_dir, "", handle->is_dir ? 0 : index_number_of_new_file(cache_name)};
  const std::lock_guard files(context.files_mutex);
  if (handle->is_dir) context.made_folders.insert(id);
  {
    const std::unique_lock tree(context.tree_mutex);
    insert_node(context.tree, path, made);
  }
  handle->item = add_new_item(context, path, handle->is_dir, id,
                              handle->is_dir ? std::filesystem::path() : context.cache_dir / cache_name);
  handle->item->number = made.number;
  register_handle(context, *handle);
  if (!handle->is_dir) {
    const DirtyRecord record = open_new_cache_file(context, *handle);
    if (handle->file.valid()) note_opened(*handle);
    if (const NTSTATUS status = note_dirty(context, *handle, record); !nt_success(status)) {
      // A file the drive could not keep track of is not made at all.
      undo_new_file(context, *handle);
      return status;
    }
  }
  *info = node_file_info(made);
  *file_context = handle.release();
  return STATUS_SUCCESS;
}

NTSTATUS overwrite_ex(FileSystem* fs, FileContext file_context, std::uint32_t, bool, std::uint64_t,
                      FileInfo* info) {
  return set_file_size_to(cloud_context(fs), cloud_handle(file_context), 0, info);
}

void close(FileSystem* fs, FileContext file_context) {
  CloudFsContext& context = cloud_context(fs);
  std::unique_ptr<CloudFsHandle> handle(&cloud_handle(file_context));
  const std::lock_guard own(handle->mutex);
  const std::lock_guard files(context.files_mutex);
  unregister_handle(context, *handle);
  handle->file.reset();
}

// The descriptor a read of the handle's file is served from: its cache file, complete and
// open (-1 for a folder, which reads as empty). Every byte written through any open of the
// file is in that file, so nothing newer is kept anywhere else. The caller holds handle.mutex.
NTSTATUS readable_file(CloudFsContext& context, CloudFsHandle& handle, int* fd) {
  *fd = -1;
  if (handle.is_dir) return STATUS_SUCCESS;
  if (const NTSTATUS status = ensure_cached(context, handle); !nt_success(status)) return status;
  *fd = handle.file.get();
  return STATUS_SUCCESS;
}

NTSTATUS read(FileSystem* fs, FileContext file_context, void* buffer, std::uint64_t offset, std::uint32_t length,
              std::uint32_t* transferred) {
  CloudFsHandle& handle = cloud_handle(file_context);
  *transferred = 0;
  const std::lock_guard own(handle.mutex);
  int fd = -1;
  if (const NTSTATUS status = readable_file(cloud_context(fs), handle, &fd); !nt_success(status)) return status;
  if (fd < 0) return STATUS_SUCCESS;
  const ssize_t count = ::pread(fd, buffer, length, static_cast<off_t>(offset));
  if (count < 0) return last_status();
  *transferred = static_cast<std::uint32_t>(count);
  return STATUS_SUCCESS;
}

// Names the cache file for the reply to be sent from. It stays open after the lock is let go:
// only Close of this open closes it, and the kernel sends no Close while a read of the open is
// under way.
NTSTATUS read_source(FileSystem* fs, FileContext file_context, std::uint64_t, std::uint32_t, int* fd) {
  CloudFsHandle& handle = cloud_handle(file_context);
  const std::lock_guard own(handle.mutex);
  return readable_file(cloud_context(fs), handle, fd);
}

NTSTATUS write(FileSystem* fs, FileContext file_context, const void* buffer, std::uint64_t offset,
               std::uint32_t length, bool write_to_end_of_file, bool, std::uint32_t* transferred, FileInfo* info) {
  CloudFsContext& context = cloud_context(fs);
  CloudFsHandle& handle = cloud_handle(file_context);
  *transferred = 0;
  {
    const std::lock_guard own(handle.mutex);
    if (const NTSTATUS status = ensure_cached(context, handle); !nt_success(status)) return status;
    if (const NTSTATUS status = note_change(context, handle); !nt_success(status)) return status;
    if (write_to_end_of_file) {
      struct stat st {};
      offset = ::fstat(handle.file.get(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    }
    const ssize_t count = ::pwrite(handle.file.get(), buffer, length, static_cast<off_t>(offset));
    if (count < 0) return last_status();
    *transferred = static_cast<std::uint32_t>(count);
    const std::lock_guard files(context.files_mutex);
    handle.size = std::max(handle.size, offset + static_cast<std::uint64_t>(count));
  }
  fill_handle_info(context, handle, info);
  return STATUS_SUCCESS;
}

NTSTATUS flush(FileSystem* fs, FileContext file_context, FileInfo* info) {
  if (file_context == nullptr) return STATUS_SUCCESS;
  CloudFsHandle& handle = cloud_handle(file_context);
  CloudFsContext& context = cloud_context(fs);
  {
    const std::lock_guard own(handle.mutex);
    if (handle.file.valid() && ::fsync(handle.file.get()) != 0) return last_status();
    // What a program was told is on disk stays known as unsent until the cloud has it.
    const std::lock_guard files(context.files_mutex);
    // A mark went to the disk with the cache file just now; the record is written only for
    // changes that have none.
    if (handle.dirty && !handle.item->marked) {
      const auto saved = save_unsent_record(context, RecordWrite::durable);
      if (!saved) return fs_error_to_status(fs_error_from_io(saved.error()));
    }
  }
  fill_handle_info(context, handle, info);
  return STATUS_SUCCESS;
}

NTSTATUS get_file_info(FileSystem* fs, FileContext file_context, FileInfo* info) {
  fill_handle_info(cloud_context(fs), cloud_handle(file_context), info);
  return STATUS_SUCCESS;
}

// A time set on an item is a local change: the drive shows it until the item is written back or
// listed anew, and nothing is sent for it.
NTSTATUS set_basic_info(FileSystem* fs, FileContext file_context, std::uint32_t, FILETIME, FILETIME,
                        FILETIME last_write_time, FILETIME, FileInfo* info) {
  CloudFsContext& context = cloud_context(fs);
  CloudFsHandle& handle = cloud_handle(file_context);
  if (last_write_time != 0) {
    const std::lock_guard own(handle.mutex);
    const timespec times[2] = {{0, UTIME_OMIT}, timespec_from_filetime(last_write_time)};
    if (handle.file.valid() && ::futimens(handle.file.get(), times) != 0) return last_status();
    const std::lock_guard files(context.files_mutex);
    // While another open has the content live in the cache file, every open shows that file's
    // time (and a send takes it): the time goes there too.
    if (!handle.file.valid() && live_write_time(context, handle) &&
        ::utimensat(AT_FDCWD, handle.item->cache_path.c_str(), times, 0) != 0) {
      return last_status();
    }
    handle.mtime = last_write_time;
    const std::unique_lock tree(context.tree_mutex);
    set_node_time(context.tree, handle.item->path, handle.item->id, last_write_time);
  }
  return get_file_info(fs, file_context, info);
}

NTSTATUS set_file_size(FileSystem* fs, FileContext file_context, std::uint64_t new_size, bool, FileInfo* info) {
  return set_file_size_to(cloud_context(fs), cloud_handle(file_context), new_size, info);
}

NTSTATUS get_security(FileSystem* fs, FileContext, SecurityDescriptor* security) {
  if (security != nullptr) *security = cloud_context(fs).security_descriptor;
  return STATUS_SUCCESS;
}

NTSTATUS set_security(FileSystem*, FileContext, std::uint32_t, const SecurityDescriptor&) { return STATUS_SUCCESS; }

// Deleting a folder with items would take them all with it in the cloud; like Windows, the
// drive refuses to mark such a folder, so rmdir answers ENOTEMPTY before anything is sent.
NTSTATUS set_delete(FileSystem* fs, FileContext file_context, std::u16string_view, bool delete_file) {
  CloudFsContext& context = cloud_context(fs);
  CloudFsHandle& handle = cloud_handle(file_context);
  const std::lock_guard own(handle.mutex);
  if (delete_file && is_synthetic_id(current_id(context, handle))) return STATUS_ACCESS_DENIED;
  if (delete_file && handle.is_dir && folder_has_children(context, current_path(context, handle))) {
    return STATUS_DIRECTORY_NOT_EMPTY;
  }
  handle.delete_pending = delete_file;
  return STATUS_SUCCESS;
}

// "." and ".." as a listing describes them: plain folders, each with its own number. The tree
// lock is held.
FileInfo folder_entry_info(const CloudFsTree& tree, std::string_view path) {
  const auto folder = tree.nodes.find(path);
  const std::uint64_t number = folder == tree.nodes.end() ? 0 : index_number(folder->second.id, folder->second.number);
  return node_file_info(CloudFsNode{"", 0, 0, true, "", number});
}

NTSTATUS fill_listing(CloudFsContext& context, CloudFsHandle& handle) {
  const std::string path = current_path(context, handle);
  const std::shared_lock tree(context.tree_mutex);
  if (!path.empty()) {
    fill_directory_buffer(handle.dir_buffer, folder_entry_info(context.tree, path), u".");
    fill_directory_buffer(handle.dir_buffer, folder_entry_info(context.tree, split_parent(path).first), u"..");
  }
  const auto list = context.tree.children.find(path);
  if (list == context.tree.children.end()) return STATUS_SUCCESS;
  for (const auto& [listed, child] : list->second) {
    const auto name = utf16_from_utf8(listed);
    if (!name) continue;
    if (name->size() > kMaxNameUnits) return STATUS_INSUFFICIENT_RESOURCES;
    const CloudFsNode entry{child.id, child.size, child.mtime, child.is_dir, "", child.number};
    fill_directory_buffer(handle.dir_buffer, node_file_info(entry), *name);
  }
  return STATUS_SUCCESS;
}

NTSTATUS read_directory(FileSystem* fs, FileContext file_context, std::optional<std::u16string_view>,
                        std::optional<std::u16string_view> marker, void* buffer, std::uint32_t length,
                        std::uint32_t* transferred) {
  CloudFsHandle& handle = cloud_handle(file_context);
  *transferred = 0;
  const std::lock_guard own(handle.mutex);
  if (acquire_directory_buffer(handle.dir_buffer, !marker)) {
    const NTSTATUS status = fill_listing(cloud_context(fs), handle);
    release_directory_buffer(handle.dir_buffer);
    if (!nt_success(status)) return status;
  }
  read_directory_buffer(handle.dir_buffer, marker, buffer, length, transferred);
  return STATUS_SUCCESS;
}

// A cache disk without room for the content is what the reader is told, as it is what they can
// do something about; any other failure, here or at the service, is an I/O error to them.
NTSTATUS fetch_failure_status(const FetchFailure& failure) {
  const bool disk_full = failure.local_errno == ENOSPC || failure.local_errno == EDQUOT;
  return disk_full ? STATUS_DISK_FULL : STATUS_UNEXPECTED_IO_ERROR;
}

// The cloud's version the fetched content is: the one the store told, else, at the listed
// length, the listed one (a store that tells no versions fetched what it listed).
RemoteVersion fetched_version(const CloudFsNode& listed, RemoteVersion fetched) {
  if (fetched.version.empty() && fetched.size == listed.size) fetched.version = listed.version;
  return fetched;
}

// A fetch found the file as another computer left it since the listing: the tree shows it so
// (its version, size and time), so that its size is what a read gives, the content cached of
// the version before is fetched again, and a save replaces the version it read. Only an item
// holding no changes is fetched: none made from the version before is taken for this one's.
// The caller holds files_mutex.
void show_change_made_elsewhere(CloudFsContext& context, const DriveItem& item, const RemoteVersion& now) {
  const std::unique_lock tree(context.tree_mutex);
  const auto node = context.tree.nodes.find(item.path);
  if (node == context.tree.nodes.end() || node->second.id != item.id) return;
  if (node->second.version == now.version && node->second.size == now.size) return;
  CloudFsNode changed = node->second;
  changed.version = now.version;
  changed.size = now.size;
  if (const auto time = filetime_from_iso8601(now.version)) changed.mtime = *time;
  update_written_node(context.tree, item.path, changed);
}

// The fetch runs without files_mutex, the item claimed so that no other fetch or send of it
// runs meanwhile.
NTSTATUS fetch_content(CloudFsContext& context, std::unique_lock<std::mutex>& files,
                       const std::shared_ptr<DriveItem>& item, const CloudFsNode& node) {
  claim_item(context, files, *item);
  const std::filesystem::path destination = item->cache_path;
  files.unlock();
  auto fetched = context.store->fetch_to(node, destination);
  if (fetched) fetched = fetched_version(node, std::move(*fetched));
  if (fetched && !fetched->version.empty()) mark_cache_version(destination, *fetched);
  files.lock();
  if (fetched) show_change_made_elsewhere(context, *item, *fetched);
  release_item(context, item);
  return fetched ? STATUS_SUCCESS : fetch_failure_status(fetched.error());
}

// A cut to nothing stands in for the fetch: the cache file is replaced by an empty one, so no
// mark of an earlier content stays on it, and is marked with the version the drive shows, so
// the send that follows replaces that version as a send of fetched content would.
NTSTATUS empty_cache_file(const std::filesystem::path& cache_path, const CloudFsNode& listed) {
  if (::unlink(cache_path.c_str()) != 0 && errno != ENOENT) return last_status();
  platform::UniqueFd made(::open(cache_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!made.valid()) return last_status();
  if (!listed.version.empty()) mark_cache_version(cache_path, RemoteVersion{false, listed.version, listed.size});
  return STATUS_SUCCESS;
}

}  // namespace

CloudFsContext& cloud_context(FileSystem* fs) { return drive_context<CloudFsContext>(fs); }
CloudFsHandle& cloud_handle(FileContext file_context) { return *static_cast<CloudFsHandle*>(file_context); }

bool folder_has_children(CloudFsContext& context, std::string_view path) {
  const std::shared_lock tree(context.tree_mutex);
  const auto list = context.tree.children.find(path);
  return list != context.tree.children.end() && !list->second.empty();
}

std::string current_path(CloudFsContext& context, const CloudFsHandle& handle) {
  const std::lock_guard files(context.files_mutex);
  return handle.item->path;
}

NTSTATUS cloud_name_status(std::string_view name) {
  switch (cloud_name_verdict(name)) {
    case NameVerdict::ok: return STATUS_SUCCESS;
    case NameVerdict::too_long: return STATUS_NAME_TOO_LONG;
    case NameVerdict::refused: break;
  }
  return STATUS_OBJECT_NAME_INVALID;
}

NTSTATUS set_file_size_to(CloudFsContext& context, CloudFsHandle& handle, std::uint64_t new_size, FileInfo* info) {
  {
    const std::lock_guard own(handle.mutex);
    const OldContent old_content = new_size == 0 ? OldContent::not_needed : OldContent::needed;
    if (const NTSTATUS status = ensure_cached(context, handle, old_content); !nt_success(status)) return status;
    if (const NTSTATUS status = note_change(context, handle); !nt_success(status)) return status;
    if (::ftruncate(handle.file.get(), static_cast<off_t>(new_size)) != 0) return last_status();
    const std::lock_guard files(context.files_mutex);
    handle.size = new_size;
  }
  fill_handle_info(context, handle, info);
  return STATUS_SUCCESS;
}

NTSTATUS ensure_cached(CloudFsContext& context, CloudFsHandle& handle, OldContent old_content) {
  if (handle.file.valid()) return STATUS_SUCCESS;
  std::unique_lock files(context.files_mutex);
  const std::shared_ptr<DriveItem> item = handle.item;
  // Only a fetch replaces the cache file; while the item holds changes none will, and a send of
  // them, however long it takes, does not hold up a read.
  context.files_changed.wait(files, [&] { return !item->busy || !may_fetch_over(*item); });
  if (!item->is_new() && !item->unlinked && may_fetch_over(*item)) {
    const CloudFsNode node = listed_node(context, handle);
    if (!holds_listed_content(item->cache_path, node)) {
      const NTSTATUS status = old_content == OldContent::needed ? fetch_content(context, files, item, node)
                                                                : empty_cache_file(item->cache_path, node);
      if (!nt_success(status)) return status;
    }
  }
  // Gone from the drive, the item's content is what was kept open for its opens, and its cache
  // file is not made anew: that would leave a file no one sends or clears.
  const int flags = item->unlinked ? O_RDWR | O_CLOEXEC : O_RDWR | O_CREAT | O_CLOEXEC;
  const bool kept = item->unlinked && item->removed_content.valid();
  const int fd = kept ? ::fcntl(item->removed_content.get(), F_DUPFD_CLOEXEC, 0)
                                               : ::open(item->cache_path.c_str(), flags, 0600);
  if (fd < 0) return last_status();
  handle.file.reset(fd);
  note_opened(handle);
  return STATUS_SUCCESS;
}

FileSystemInterface cloud_fs_interface() {
  FileSystemInterface table = shared_file_system_interface();
  table.GetVolumeInfo = get_volume_info;
  table.GetSecurityByName = get_security_by_name;
  table.Open = open;
  table.CreateEx = create_ex;
  table.OverwriteEx = overwrite_ex;
  table.Cleanup = cloud_cleanup;
  table.Close = close;
  table.Read = read;
  table.ReadSource = read_source;
  table.Write = write;
  table.Flush = flush;
  table.GetFileInfo = get_file_info;
  table.SetBasicInfo = set_basic_info;
  table.SetFileSize = set_file_size;
  table.Rename = cloud_rename;
  table.GetSecurity = get_security;
  table.SetSecurity = set_security;
  table.ReadDirectory = read_directory;
  table.SetDelete = set_delete;
  return table;
}

}  // namespace lumen
