#include "src/vfs/open_files.hpp"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "platform/uuid.hpp"
#include "src/drivehost/filetime.hpp"
#include "src/drivehost/fs_error.hpp"
#include "src/vfs/cache.hpp"
#include "src/vfs/index_numbers.hpp"
#include "src/vfs/unsent_record.hpp"

namespace lumen {

std::string cache_name_of(const std::filesystem::path& cache_path) { return cache_path.filename().string(); }

std::optional<std::uint64_t> file_length(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

namespace {

constexpr const char* kVersionAttribute = "user.lumenhold.version";

}  // namespace

void mark_cache_version(const std::filesystem::path& cache_path, const RemoteVersion& version) {
  const std::string note = std::to_string(version.size) + " " + version.version;
  ::setxattr(cache_path.c_str(), kVersionAttribute, note.data(), note.size(), 0);
}

CacheMark read_cache_mark(const std::filesystem::path& cache_path) {
  char note[512];
  const ssize_t length = ::getxattr(cache_path.c_str(), kVersionAttribute, note, sizeof note);
  if (length < 0) return CacheMark{errno != ENOTSUP, std::nullopt};
  const std::string_view text(note, static_cast<std::size_t>(length));
  const auto space = text.find(' ');
  std::uint64_t size = 0;
  if (space == std::string_view::npos ||
      std::from_chars(text.data(), text.data() + space, size).ptr != text.data() + space) {
    return CacheMark{true, std::nullopt};
  }
  return CacheMark{true, RemoteVersion{false, std::string(text.substr(space + 1)), size}};
}

std::optional<RemoteVersion> base_version(CloudFsContext& context, const WriteBackTarget& target) {
  if (target.id.empty()) return std::nullopt;
  if (auto mark = read_cache_mark(target.cache_path).version) return mark;
  if (target.base) return target.base;
  const std::shared_lock tree(context.tree_mutex);
  const auto node = context.tree.nodes.find(target.path);
  if (node == context.tree.nodes.end() || node->second.id != target.id || node->second.version.empty()) {
    return std::nullopt;
  }
  return RemoteVersion{false, node->second.version, node->second.size};
}

std::optional<std::string> folder_id_of(CloudFsContext& context, std::string_view path) {
  const std::string_view parent = split_parent(path).first;
  const std::shared_lock tree(context.tree_mutex);
  const auto folder = context.tree.nodes.find(parent);
  if (folder == context.tree.nodes.end() || !folder->second.is_dir) return std::nullopt;
  if (!parent.empty() && folder->second.id.empty()) return std::nullopt;
  return folder->second.id;
}

bool is_at_or_below(std::string_view path, std::string_view ancestor) {
  if (ancestor.empty()) return true;
  return path.starts_with(ancestor) && (path.size() == ancestor.size() || path[ancestor.size()] == '\\');
}

namespace {

bool is_in_use(const DriveItem& item) { return item.opens != 0 || item.unsent || item.busy; }

// The cache file of an item gone from the drive holds nothing anyone can reach; left behind, a
// new file's would come back at the next mount. Kept while a live item names the same file.
void remove_cache_file(const CloudFsContext& context, const DriveItem& item) {
  if (item.is_dir || item.cache_path.empty()) return;
  for (const auto& [path, live] : context.items) {
    if (live->cache_path == item.cache_path) return;
  }
  ::unlink(item.cache_path.c_str());
}

// A sent new file whose cache file could not take its id's name keeps its "new-" name, and the
// mark that name carries, for as long as it is in use: unmarked, the next mount would take it for
// a file never sent. Let go, it takes the id's name now, or, holding only what the cloud has,
// goes.
void settle_cache_name(CloudFsContext& context, DriveItem& item) {
  if (item.is_dir || item.id.empty() || !cache_name_of(item.cache_path).starts_with("new-")) return;
  if (adopt_uploaded_id(context, item, item.id)) {
    unmark_cache_file(item.cache_path);
    item.marked = false;
  } else {
    ::unlink(item.cache_path.c_str());
  }
}

// An item nothing uses any more leaves the table (an unlinked one has left it already, and its
// cache file goes now that no open reads it).
void drop_if_unused(CloudFsContext& context, const std::shared_ptr<DriveItem>& item) {
  if (is_in_use(*item)) return;
  if (item->unlinked) {
    remove_cache_file(context, *item);
    return;
  }
  settle_cache_name(context, *item);
  const auto found = context.items.find(item->path);
  if (found != context.items.end() && found->second == item) context.items.erase(found);
}

}  // namespace

std::shared_ptr<DriveItem> add_new_item(CloudFsContext& context, const std::string& path, bool is_dir, std::string id,
                                        std::filesystem::path cache_path, std::optional<CacheNameHold> hold) {
  auto item = std::make_shared<DriveItem>();
  item->path = path;
  item->id = std::move(id);
  item->is_dir = is_dir;
  if (!is_dir) {
    item->cache_path = std::move(cache_path);
    if (hold && hold->name() == cache_name_of(item->cache_path)) {
      item->hold.emplace(std::move(*hold));
    } else {
      item->hold.emplace(cache_name_of(item->cache_path));
    }
  }
  context.items[item->path] = item;
  return item;
}

std::shared_ptr<DriveItem> item_at(CloudFsContext& context, std::string_view path) {
  const auto found = context.items.find(path);
  return found == context.items.end() ? nullptr : found->second;
}

std::optional<std::string> cache_name_to_hold(CloudFsContext& context, const std::string& path,
                                              const CloudFsNode& node) {
  if (node.is_dir || node.id.empty()) return std::nullopt;
  if (const auto item = item_at(context, path); item && !item->is_dir) return std::nullopt;
  return cache_file_name(node.id);
}

std::shared_ptr<DriveItem> item_for_open(CloudFsContext& context, const std::string& path, const CloudFsNode& node,
                                         std::optional<CacheNameHold> hold) {
  if (auto item = item_at(context, path); item && item->is_dir == node.is_dir) return item;
  // A new file the drive no longer knows the cache file of reads as empty until it is written.
  const std::string name = node.id.empty() ? "new-" + platform::uuid_v4() : cache_file_name(node.id);
  auto item = add_new_item(context, path, node.is_dir, node.id, context.cache_dir / name, std::move(hold));
  item->number = node.number;
  return item;
}

std::shared_ptr<DriveItem> keep_unsent_item(CloudFsContext& context, const WriteBackTarget& target, bool marked) {
  auto item = add_new_item(context, target.path, false, target.id, target.cache_path);
  if (target.id.empty()) item->number = index_number_of_new_file(cache_name_of(target.cache_path));
  item->marked = marked;
  item->unsent = true;
  item->base = target.base;
  item->maybe_sent = true;
  return item;
}

void register_handle(CloudFsContext& context, CloudFsHandle& handle) {
  context.handles.push_back(&handle);
  ++handle.item->opens;
}

void unregister_handle(CloudFsContext& context, CloudFsHandle& handle) {
  std::erase(context.handles, &handle);
  DriveItem& item = *handle.item;
  if (handle.dirty) {
    --item.dirty_opens;
    // Closed with changes the cloud has not taken: kept for the next Cleanup or the unmount.
    if (!item.unlinked) item.unsent = true;
  }
  if (handle.file.valid()) --item.opened;
  --item.opens;
  drop_if_unused(context, handle.item);
}

void claim_item(CloudFsContext& context, std::unique_lock<std::mutex>& lock, DriveItem& item) {
  wait_item_idle(context, lock, item);
  item.busy = true;
}

void release_item(CloudFsContext& context, const std::shared_ptr<DriveItem>& item) {
  item->busy = false;
  drop_if_unused(context, item);
  context.files_changed.notify_all();
}

void wait_item_idle(CloudFsContext& context, std::unique_lock<std::mutex>& lock, const DriveItem& item) {
  context.files_changed.wait(lock, [&] { return !item.busy; });
}

WriteBackTarget target_of(const DriveItem& item) {
  return WriteBackTarget{item.path, item.id, item.cache_path, item.base};
}

namespace {

bool is_live(const CloudFsHandle& handle) {
  const DriveItem& item = *handle.item;
  return !item.is_dir && (item.opened != 0 || item.holds_changes());
}

// The live cache file's status. An item removed from the drive has lost its cache file's
// name, but not the file its opens still have open.
std::optional<struct stat> live_status(const CloudFsContext& context, const CloudFsHandle& handle) {
  if (!is_live(handle)) return std::nullopt;
  struct stat info {};
  if (handle.item->unlinked) {
    for (const CloudFsHandle* other : context.handles) {
      if (other->item == handle.item && other->file.valid() && ::fstat(other->file.get(), &info) == 0) return info;
    }
  }
  if (::stat(handle.item->cache_path.c_str(), &info) != 0) return std::nullopt;
  return info;
}

}  // namespace

std::optional<std::uint64_t> live_size(const CloudFsContext& context, const CloudFsHandle& handle) {
  const auto status = live_status(context, handle);
  if (!status) return std::nullopt;
  return static_cast<std::uint64_t>(status->st_size);
}

std::optional<std::uint64_t> live_write_time(const CloudFsContext& context, const CloudFsHandle& handle) {
  const auto status = live_status(context, handle);
  if (!status) return std::nullopt;
  return drivehost::filetime_from_timespec(status->st_mtim);
}

namespace {

// Named by its cache file's mark, a change costs no rewrite of the record. A mark that cannot
// be set (a file system that keeps none, or a path too long for the room it gives a mark)
// leaves the change to the record.
void mark_change(CloudFsContext& context, CloudFsHandle& handle) {
  DriveItem& item = *handle.item;
  if (item.marked) return;
  item.marked = mark_unsent_cache_file(handle.file.get(), item.cache_path, context.account, item.path, item.id) == 0;
}

}  // namespace

drivehost::NTSTATUS note_dirty(CloudFsContext& context, CloudFsHandle& handle, DirtyRecord record) {
  if (handle.dirty) return drivehost::STATUS_SUCCESS;
  if (record == DirtyRecord::on_cache_file) handle.item->marked = true;
  mark_change(context, handle);
  handle.dirty = true;
  ++handle.item->dirty_opens;
  int failure = 0;
  if (!handle.item->marked) {
    const auto saved = save_unsent_record(context);
    if (!saved) failure = saved.error();
  }
  if (failure == 0) return drivehost::STATUS_SUCCESS;
  // Not recorded: the write fails, and the next one tries again.
  handle.dirty = false;
  --handle.item->dirty_opens;
  return drivehost::fs_error_to_status(drivehost::fs_error_from_io(failure));
}

bool remark_moved_item(CloudFsContext& context, DriveItem& item) {
  if (!item.marked || mark_unsent_cache_file(-1, item.cache_path, context.account, item.path, item.id) == 0) {
    return false;
  }
  // A mark naming the old path would send the change there after a crash: the record names it.
  unmark_cache_file(item.cache_path);
  item.marked = false;
  return true;
}

bool mark_sent_new_file(CloudFsContext& context, DriveItem& item) {
  if (item.marked || item.id.empty() || !cache_name_of(item.cache_path).starts_with("new-")) return false;
  const bool was_recorded = item.recorded_as_new;
  item.recorded_as_new = mark_unsent_cache_file(-1, item.cache_path, context.account, item.path, "") != 0;
  return was_recorded || item.recorded_as_new;
}

void note_clean(CloudFsHandle& handle) {
  if (!handle.dirty) return;
  handle.dirty = false;
  --handle.item->dirty_opens;
}

void note_opened(CloudFsHandle& handle) {
  if (!handle.is_dir) ++handle.item->opened;
}

void note_closed(CloudFsHandle& handle) {
  if (!handle.file.valid()) return;
  handle.file.reset();
  --handle.item->opened;
}

void forget_items(CloudFsContext& context, std::string_view path) {
  for (auto at = context.items.begin(); at != context.items.end();) {
    if (!is_at_or_below(at->first, path)) {
      ++at;
      continue;
    }
    const std::shared_ptr<DriveItem> item = at->second;
    item->unlinked = true;
    item->unsent = false;
    at = context.items.erase(at);
    // Gone from the drive, it is no change to send, even if its file outlives a crash.
    if (item->marked) unmark_cache_file(item->cache_path);
    item->marked = false;
    if (!is_in_use(*item)) remove_cache_file(context, *item);
  }
}

void follow_rename(CloudFsContext& context, std::string_view old_path, std::string_view new_path) {
  bool to_record = false;
  for (std::string& path : move_below(context.items, old_path, new_path)) {
    const std::shared_ptr<DriveItem> item = context.items.find(path)->second;
    item->path = std::move(path);
    const bool remarked = remark_moved_item(context, *item);
    const bool new_file_remarked = mark_sent_new_file(context, *item);
    to_record = remarked || new_file_remarked || to_record;
  }
  if (to_record) (void)save_unsent_record(context);
}

bool adopt_uploaded_id(CloudFsContext& context, DriveItem& item, const std::string& id) {
  item.id = id;
  const std::filesystem::path renamed = context.cache_dir / cache_file_name(id);
  // Held before the rename, so no cache command clears an old file of that name meanwhile; one
  // clearing it now is not waited for under the drive's lock: the file takes the name later.
  auto hold = CacheNameHold::unless_cleared(cache_name_of(renamed));
  if (!hold || ::rename(item.cache_path.c_str(), renamed.c_str()) != 0) return false;
  item.cache_path = renamed;
  item.hold.reset();
  item.hold.emplace(std::move(*hold));
  return true;
}

}  // namespace lumen
