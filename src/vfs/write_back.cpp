// Cleanup: deletions and write-backs of the cloud drive.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <utility>
#include <vector>

#include "core/error_kind.hpp"
#include "platform/descriptor_path.hpp"
#include "platform/uuid.hpp"
#include "src/drivehost/filetime.hpp"
#include "src/drivehost/fs_error.hpp"
#include "src/vfs/cache.hpp"
#include "src/vfs/cloud_fs_callbacks.hpp"
#include "src/vfs/cloud_names.hpp"
#include "src/vfs/index_numbers.hpp"
#include "src/vfs/open_files.hpp"
#include "src/vfs/unsent_record.hpp"
#include "src/vfs/version_check.hpp"

namespace lumen {

using namespace drivehost;

namespace {

// Where a send put the content, and the cloud's version of it.
struct SentContent {
  std::string id;
  // What the cloud holds now, as the service told it: not the cache file's length as it was
  // measured before the send, which a write through another open may have changed since.
  // None when the store cannot tell.
  std::optional<RemoteVersion> version;
  // The cloud's file had changed since the content was made from it, or the cloud got a file of
  // the new file's name meanwhile: the content went up as a conflict copy at this path, and the
  // cloud's file (`cloud_id`, now `cloud`, none when the cloud did not tell) stays as it is.
  std::optional<std::string> conflict_path;
  std::string cloud_id;
  std::optional<RemoteVersion> cloud;
};

// "report.txt" -> "report (conflict copy).txt"; a second one "report (conflict copy 2).txt".
// A leading dot starts the name, not its extension.
std::string conflict_copy_name(std::string_view name, int number) {
  const auto dot = name.rfind('.');
  const bool has_extension = dot != std::string_view::npos && dot > 0;
  const std::string_view stem = has_extension ? name.substr(0, dot) : name;
  const std::string_view extension = has_extension ? name.substr(dot) : std::string_view();
  const std::string mark = number == 1 ? " (conflict copy)" : " (conflict copy " + std::to_string(number) + ")";
  return std::string(stem) + mark + std::string(extension);
}

// The version the cloud gave the content just sent, so that the next write-back knows what it
// was made from: the one the send's reply named, else the cloud's answer to the question;
// none when the store cannot tell.
std::optional<RemoteVersion> version_after_send(CloudFsContext& context, SentFile sent) {
  if (sent.version) return std::move(sent.version);
  const auto now = context.store->current_version(sent.id);
  if (!now || !*now || (*now)->gone) return std::nullopt;
  return **now;
}

// Where a send reads the content from: the open's descriptor when one wrote it, else the cache file.
const std::filesystem::path& content_source(const WriteBackTarget& target) {
  return target.source.empty() ? target.cache_path : target.source;
}

// Whether the two files hold the same bytes.
bool same_file_content(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::ifstream first(a, std::ios::binary);
  std::ifstream second(b, std::ios::binary);
  if (!first || !second) return false;
  std::vector<char> left(64 * 1024);
  std::vector<char> right(left.size());
  while (true) {
    first.read(left.data(), static_cast<std::streamsize>(left.size()));
    second.read(right.data(), static_cast<std::streamsize>(right.size()));
    if (first.gcount() != second.gcount()) return false;
    if (!std::equal(left.begin(), left.begin() + first.gcount(), right.begin())) return false;
    if (first.gcount() == 0 || !first || !second) return first.eof() && second.eof();
  }
}

// Whether the cloud's file holds exactly the bytes at `source`: fetched beside the cache files
// and compared, so a file of the same size that someone else made is never taken for ours.
bool holds_same_content(CloudFsContext& context, const CloudFile& cloud, const std::filesystem::path& source) {
  std::error_code error;
  if (std::filesystem::file_size(source, error) != cloud.now.size || error) return false;
  // Held while it is in use; a copy a crash leaves behind goes with the next clearing of the cache.
  const std::string name = "compare-" + platform::uuid_v4();
  const CacheNameHold comparing(name);
  const std::filesystem::path copy = context.cache_dir / name;
  const bool same = context.store->fetch_to(CloudFsNode{cloud.id, cloud.now.size, 0, false}, copy) &&
                    same_file_content(copy, source);
  std::filesystem::remove(copy, error);
  return same;
}

// Before a new file goes up where the cloud may have a file of its name: the drive's own earlier
// send, whose reply was lost or whose drive ended before it heard it, is taken as sent; anyone
// else's file stays, and the new file goes up beside it as a conflict copy.
std::expected<std::optional<SentContent>, std::string> look_in_folder(CloudFsContext& context,
                                                                      const WriteBackTarget& target,
                                                                      const std::filesystem::path& source,
                                                                      SentContent& sent) {
  const auto there = context.store->file_in_folder(*target.folder_id, split_parent(target.path).second);
  if (!there) return std::unexpected(there.error());
  if (!*there) return std::nullopt;
  if (target.maybe_sent && holds_same_content(context, **there, source)) {
    return SentContent{(*there)->id, (*there)->now, std::nullopt, {}, {}};
  }
  sent.conflict_path = conflict_copy_path(context, target.path);
  sent.cloud_id = (*there)->id;
  sent.cloud = (*there)->now;
  return std::nullopt;
}

// One send of the cache file's content. An existing cloud file is replaced only when the cloud
// still has the version the content was made from: a file changed in the cloud meanwhile gets
// the content as a conflict copy beside it, and one deleted there gets it as a new file at its
// path. A new file is uploaded, unless its folder may hold it already (see look_in_folder).
std::expected<SentContent, std::string> send_content(CloudFsContext& context, const WriteBackTarget& target) {
  SentContent sent;
  std::optional<std::string> upload_path;
  SeenItem file;
  CloudLook look;
  const std::filesystem::path& source = content_source(target);
  if (target.id.empty()) {
    if (target.look_first && target.folder_id) {
      auto earlier = look_in_folder(context, target, source, sent);
      if (!earlier) return std::unexpected(earlier.error());
      if (*earlier) return std::move(**earlier);
    }
    upload_path = sent.conflict_path.value_or(target.path);
  } else {
    file = SeenItem{target.id, false, base_version(context, target)};
    auto cloud = look_before_replacing(*context.store, file);
    if (!cloud) return std::unexpected(cloud.error());
    look = std::move(*cloud);
    if (look.state == CloudState::gone) {
      upload_path = target.path;
    } else if (!may_replace(look)) {
      // The change may be this very content, sent by a try whose reply was lost or whose drive
      // ended before it heard: then it is sent, and no conflict.
      if (target.maybe_sent && look.now && holds_same_content(context, CloudFile{target.id, *look.now}, source)) {
        return SentContent{target.id, *look.now, std::nullopt, {}, {}};
      }
      sent.conflict_path = conflict_copy_path(context, target.path);
      sent.cloud_id = target.id;
      sent.cloud = look.now;
      upload_path = sent.conflict_path;
    }
  }
  auto stored = !upload_path   ? replace_looked_at(*context.store, file, look, split_parent(target.path).second, source)
                : target.folder_id ? context.store->upload_into(*target.folder_id, *upload_path, source)
                                   : context.store->upload_new(*upload_path, source);
  if (!stored) return std::unexpected(stored.error());
  sent.id = upload_path ? stored->id : target.id;
  sent.version = version_after_send(context, SentFile{sent.id, std::move(stored->version)});
  if (context.on_sent) {
    // The cloud's own figure when it gave one; the cache file's only when it did not.
    std::error_code unknown;
    const std::uint64_t size = sent.version ? sent.version->size : std::filesystem::file_size(source, unknown);
    context.on_sent(upload_path.value_or(target.path), unknown ? 0 : size);
  }
  return sent;
}

// The content's length and last-write time as it goes up.
CloudFsNode cache_file_content(const std::filesystem::path& source) {
  struct stat info {};
  if (::stat(source.c_str(), &info) != 0) return {};
  return CloudFsNode{"", static_cast<std::uint64_t>(info.st_size), filetime_from_timespec(info.st_mtim), false};
}

// Another open's write, or a cut, that lands while the content goes up changes it under the
// send, which the transfer then refuses: what went up is no one state of the file. The bytes
// the send was to carry are still in the cache file, or were replaced there by newer ones, so
// a copy taken now goes up in its place. A service out of reach is not asked twice.
std::expected<SentContent, std::string> send_settled_content(CloudFsContext& context, const WriteBackTarget& target,
                                                             CloudFsNode& content) {
  auto sent = send_content(context, target);
  if (sent || sent.error() == error_kind_name(ErrorKind::network)) return sent;
  const CloudFsNode now = cache_file_content(content_source(target));
  if (now.size == content.size && now.mtime == content.mtime) return sent;
  // Held while it is in use; a copy a crash leaves behind goes with the next clearing of the cache.
  const std::string name = "send-" + platform::uuid_v4();
  const CacheNameHold sending(name);
  WriteBackTarget settled = target;
  settled.source = context.cache_dir / name;
  std::error_code error;
  if (!std::filesystem::copy_file(content_source(target), settled.source, error) || error) return sent;
  content = CloudFsNode{"", file_length(settled.source).value_or(0), now.mtime, false};
  // The refused try may have gone further than it seemed: looked for as any try that failed.
  settled.maybe_sent = true;
  settled.look_first = settled.id.empty() && settled.folder_id;
  sent = send_content(context, settled);
  std::filesystem::remove(settled.source, error);
  return sent;
}

// After a successful send: the cache file takes the name of the id that now holds the content
// (and, for a conflict copy, the item the copy's path), and the tree shows what was sent.
void record_sent(CloudFsContext& context, DriveItem& item, const WriteBackTarget& sent_target,
                 const SentContent& sent, const CloudFsNode& content) {
  item.unsent = false;
  item.maybe_sent = false;
  const std::string path_now = item.path;
  // A copy of a file the cloud had is an item of its own, numbered by its id; the cloud's file
  // keeps its number. A new file stays the item it was, at the copy's path; so does a file
  // deleted in the cloud meanwhile and sent anew under another id.
  std::uint64_t cloud_number = 0;
  if (sent.conflict_path && !sent_target.id.empty()) {
    cloud_number = std::exchange(item.number, 0);
  } else if (sent.id != sent_target.id && !sent_target.id.empty() && item.number == 0) {
    item.number = index_number_of_id(sent_target.id);
  }
  if (sent.id != sent_target.id) (void)adopt_uploaded_id(context, item, sent.id);
  // Sent, the change needs no mark any more, unless another open has changed the file since
  // (then the mark names it by its id now). A cache file still under its "new-" name (see
  // adopt_uploaded_id) names itself a new file until it takes the id's name: a mount after a
  // crash then finds that file in the cloud, where an unmarked "new-" file would go up again, in
  // "Recovered files".
  bool to_record = false;
  if (item.marked && item.holds_changes()) {
    to_record = remark_moved_item(context, item);
  } else if (item.marked || sent.id != sent_target.id) {
    unmark_cache_file(item.cache_path);
    item.marked = false;
    to_record = mark_sent_new_file(context, item);
  }
  if (sent.conflict_path) follow_rename(context, path_now, *sent.conflict_path);
  // The cloud has the change: a record left naming it would only cost a send at the next mount.
  if (context.unsent_recorded || to_record) (void)save_unsent_record(context);
  if (sent.version) mark_cache_version(item.cache_path, *sent.version);
  // The cache file's time as it is now: a time set on the file while it was sent stays.
  std::uint64_t write_time = content.mtime;
  if (struct stat now {}; ::stat(item.cache_path.c_str(), &now) == 0) write_time = filetime_from_timespec(now.st_mtim);
  const std::unique_lock tree(context.tree_mutex);
  const CloudFsNode written{sent.id, sent.version ? sent.version->size : content.size, write_time, false,
                            sent.version ? sent.version->version : std::string(), item.number};
  if (sent.conflict_path) {
    // The cloud's file stays as the cloud has it; its cache file went with the copy, so its
    // next open fetches the cloud's content, under the number the file had here. Untold, the
    // node stays as the drive saw it.
    if (sent.cloud) show_cloud_version(context.tree, path_now, sent.cloud_id, *sent.cloud, cloud_number);
    insert_node(context.tree, *sent.conflict_path, written);
  } else {
    update_written_node(context.tree, path_now, written);
  }
}

// One send of the item's changes, with the item claimed: what its opens wrote and what it kept
// unsent. `writer` is the open whose close sends, when one does (with its mutex held).
NTSTATUS send_item(CloudFsContext& context, std::unique_lock<std::mutex>& files,
                   const std::shared_ptr<DriveItem>& item, CloudFsHandle* writer) {
  // Deleted or replaced meanwhile: what it held went with it.
  if (item->unlinked) return STATUS_SUCCESS;
  WriteBackTarget target = target_of(*item);
  if (writer != nullptr && writer->file.valid()) target.source = platform::descriptor_path(writer->file.get());
  // Taken with the path, under the lock a rename changes both under: the send goes into the
  // folder the file is in now, wherever a rename takes that folder meanwhile.
  target.folder_id = folder_id_of(context, target.path);
  target.maybe_sent = item->maybe_sent;
  target.look_first = target.id.empty() && target.folder_id &&
                      (item->maybe_sent || !context.made_folders.contains(*target.folder_id));
  files.unlock();
  CloudFsNode content = cache_file_content(content_source(target));
  const auto sent = send_settled_content(context, target, content);
  // A failed send leaves the content only here, so it goes to the disk before close(2) hears.
  // A sent edit of an earlier cache file does too, before the file is marked with the new
  // version: a crash must not leave the old bytes under the new mark. A sent new file needs
  // nothing: the cloud holds it, and until its bytes reach the disk its length there is
  // short of its mark, so a crash makes it fetched again.
  int flush_error = 0;
  if (writer != nullptr && writer->file.valid() && (!sent || !target.id.empty()) && ::fsync(writer->file.get()) != 0) {
    flush_error = errno;
  }
  files.lock();
  if (!sent) {
    item->send_failed_at = std::chrono::steady_clock::now();
    item->unreachable = sent.error() == error_kind_name(ErrorKind::network);
    item->maybe_sent = true;
    // close(2) is about to report the failure: what keeps the change must be on disk (a mark,
    // with the cache file flushed above, or the record).
    if (!item->marked) (void)save_unsent_record(context, RecordWrite::durable);
    return STATUS_UNEXPECTED_IO_ERROR;
  }
  if (writer != nullptr) note_clean(*writer);
  if (item->unlinked) return STATUS_SUCCESS;
  record_sent(context, *item, target, *sent, content);
  // The cloud has it, but the cache file may not hold it any more after a crash.
  return flush_error == 0 ? STATUS_SUCCESS : fs_error_to_status(fs_error_from_io(flush_error));
}

// The write-back of one open (with its mutex held): its own changes and any kept unsent for
// the same file.
NTSTATUS write_back(CloudFsContext& context, CloudFsHandle& handle) {
  std::unique_lock files(context.files_mutex);
  const std::shared_ptr<DriveItem> item = handle.item;
  claim_item(context, files, *item);
  const NTSTATUS status = send_item(context, files, item, &handle);
  release_item(context, item);
  // Failed, the open stays dirty and the file stays in use: nothing is lost, close(2) hears of it.
  return status;
}

// The tree was listed at mount: a folder empty here may have got items in the cloud since (from
// the web or another computer), and a file may hold another computer's version; deleting either
// there would send what the drive never saw to the Trash. So the item goes only when the look
// finds it as the drive saw it (see version_check.hpp): a changed file stays in the cloud, where
// the next listing shows it again, and the rm still succeeds; a folder holding more is not
// empty; a file the cloud no longer has is simply gone; a file whose version cannot be told is
// not deleted blind, and the rm fails.
std::expected<Removal, NTSTATUS> delete_in_cloud(CloudFsContext& context, const SeenItem& item) {
  if (item.id.empty()) return Removal::already_gone;
  const auto look = look_before_replacing(*context.store, item);
  if (!look) return std::unexpected(STATUS_UNEXPECTED_IO_ERROR);
  if (item.is_dir && look->state == CloudState::changed) return std::unexpected(STATUS_DIRECTORY_NOT_EMPTY);
  if (look->state == CloudState::unknown) return std::unexpected(STATUS_UNEXPECTED_IO_ERROR);
  const auto removal = remove_looked_at(*context.store, item, *look);
  if (!removal) return std::unexpected(STATUS_UNEXPECTED_IO_ERROR);
  return *removal;
}

// Opens the kernel still holds go on reading and writing a removed file through their
// descriptors: its content comes here before the cloud lets it go, and stays open for them.
// When it cannot come, the file is not removed. The caller holds handle.mutex.
NTSTATUS keep_content_for_other_opens(CloudFsContext& context, CloudFsHandle& handle) {
  {
    const std::lock_guard files(context.files_mutex);
    if (handle.is_dir || handle.item->unlinked || handle.item->opens < 2) return STATUS_SUCCESS;
  }
  if (const NTSTATUS status = ensure_cached(context, handle); !nt_success(status)) return status;
  platform::UniqueFd kept(::fcntl(handle.file.get(), F_DUPFD_CLOEXEC, 0));
  if (!kept.valid()) return fs_error_to_status(fs_error_from_io(errno));
  const std::lock_guard files(context.files_mutex);
  handle.item->removed_content = std::move(kept);
  return STATUS_SUCCESS;
}

// Programs read a folder's times to see that its entries changed (make, backup tools). They
// are this computer's view: the cloud's own date of the folder is left as it is, and a mount
// shows the cloud's again. The caller holds tree_mutex.
void show_folder_changed_now(CloudFsTree& tree, std::string_view folder) {
  const auto node = tree.nodes.find(folder);
  if (node != tree.nodes.end()) set_node_time(tree, folder, node->second.id, filetime_now());
}

// The item goes from the cloud first; only once the cloud took it away does it leave the tree
// and the cache, so a refused deletion leaves everything in place and close(2) reports it.
NTSTATUS delete_item(CloudFsContext& context, CloudFsHandle& handle) {
  handle.delete_pending = false;
  if (const NTSTATUS kept = keep_content_for_other_opens(context, handle); !nt_success(kept)) return kept;
  std::unique_lock files(context.files_mutex);
  const std::shared_ptr<DriveItem> item = handle.item;
  if (item->unlinked) return STATUS_SUCCESS;
  if (handle.is_dir && folder_has_children(context, item->path)) return STATUS_DIRECTORY_NOT_EMPTY;
  claim_item(context, files, *item);
  if (const NTSTATUS settled = settle_earlier_send(context, files, item); !nt_success(settled)) {
    release_item(context, item);
    return settled;
  }
  SeenItem seen{item->id, handle.is_dir};
  if (!handle.is_dir) {
    const std::shared_lock tree(context.tree_mutex);
    seen.seen = shown_version(context.tree, item->path, item->id);
  }
  files.unlock();
  const auto deleted = delete_in_cloud(context, seen);
  files.lock();
  release_item(context, item);
  if (!deleted) {
    item->removed_content.reset();
    return deleted.error();
  }
  if (*deleted == Removal::kept) context.kept_in_cloud.insert_or_assign(item->path, item->id);
  {
    const std::unique_lock tree(context.tree_mutex);
    remove_subtree(context.tree, item->path);
    show_folder_changed_now(context.tree, split_parent(item->path).first);
  }
  forget_items(context, item->path);
  note_clean(handle);
  note_closed(handle);
  if (!handle.is_dir) ::unlink(item->cache_path.c_str());
  if (context.unsent_recorded) (void)save_unsent_record(context);
  return STATUS_SUCCESS;
}

}  // namespace

std::string conflict_copy_path(CloudFsContext& context, std::string_view path) {
  const auto [parent, name] = split_parent(path);
  const std::shared_lock tree(context.tree_mutex);
  for (int number = 1;; ++number) {
    std::string copy = joined_path(parent, conflict_copy_name(name, number));
    if (!context.tree.nodes.contains(copy)) return copy;
  }
}

NTSTATUS settle_earlier_send(CloudFsContext& context, std::unique_lock<std::mutex>& files,
                             const std::shared_ptr<DriveItem>& item) {
  if (!item->is_new() || !item->maybe_sent || item->unlinked) return STATUS_SUCCESS;
  WriteBackTarget target = target_of(*item);
  target.folder_id = folder_id_of(context, target.path);
  target.maybe_sent = true;
  // A send without the folder in the tree went by path, into a folder made on the way: there is
  // no folder to look in, and the next send finds none either.
  if (!target.folder_id) return STATUS_SUCCESS;
  files.unlock();
  const CloudFsNode content = cache_file_content(target.cache_path);
  SentContent someone_elses;
  const auto earlier = look_in_folder(context, target, target.cache_path, someone_elses);
  files.lock();
  if (!earlier) return STATUS_UNEXPECTED_IO_ERROR;
  if (*earlier && !item->unlinked) record_sent(context, *item, target, **earlier, content);
  return STATUS_SUCCESS;
}

bool may_try_kept_change(const DriveItem& item) {
  return item.unsent && !item.busy && std::chrono::steady_clock::now() - item.send_failed_at >= kKeptChangePause;
}

NTSTATUS write_back_unsent(CloudFsContext& context, const std::shared_ptr<DriveItem>& item) {
  std::unique_lock files(context.files_mutex);
  wait_item_idle(context, files, *item);
  if (!item->unsent || item->unlinked) return STATUS_SUCCESS;
  claim_item(context, files, *item);
  const NTSTATUS status = send_item(context, files, item, nullptr);
  release_item(context, item);
  return status;
}

NTSTATUS cloud_cleanup(FileSystem* fs, FileContext file_context, std::u16string_view, std::uint32_t flags) {
  CloudFsContext& context = cloud_context(fs);
  CloudFsHandle& handle = cloud_handle(file_context);
  const std::lock_guard own(handle.mutex);
  if ((flags & FspCleanupDelete) != 0 || handle.delete_pending) return delete_item(context, handle);
  if (handle.is_dir) return STATUS_SUCCESS;
  bool dirty = false;
  {
    const std::lock_guard files(context.files_mutex);
    if (handle.item->unlinked || context.unmount_written_back) return STATUS_SUCCESS;
    dirty = handle.dirty;
    if (!dirty && !may_try_kept_change(*handle.item)) return STATUS_SUCCESS;
  }
  if (dirty) return write_back(context, handle);
  // An older change of the file is tried again here, but a close that changed nothing itself
  // does not fail for it: the change stays kept and recorded.
  (void)write_back_unsent(context, handle.item);
  return STATUS_SUCCESS;
}

namespace {

// At unmount, once the service could not be reached, the changes not tried yet wait for the next
// mount: each try would wait as long again (about half a minute with a stalled service).
bool gave_up_on_service(CloudFsContext& context, const DriveItem& item) {
  const std::lock_guard files(context.files_mutex);
  return item.unreachable;
}

}  // namespace

int write_back_everything(CloudFsContext& context, std::chrono::steady_clock::time_point tried_since) {
  int failures = 0;
  bool unreachable = false;
  std::vector<CloudFsHandle*> handles;
  {
    const std::lock_guard files(context.files_mutex);
    handles = context.handles;
  }
  for (CloudFsHandle* handle : handles) {
    const std::lock_guard own(handle->mutex);
    bool pending = false;
    {
      const std::lock_guard files(context.files_mutex);
      pending = handle->dirty && !handle->item->unlinked && !handle->is_dir;
    }
    if (!pending) continue;
    if (unreachable || !nt_success(write_back(context, *handle))) {
      ++failures;
      unreachable = unreachable || gave_up_on_service(context, *handle->item);
    }
  }
  std::vector<std::shared_ptr<DriveItem>> unsent;
  {
    const std::lock_guard files(context.files_mutex);
    for (const auto& [path, item] : context.items) {
      if (!item->unsent) continue;
      if (item->send_failed_at >= tried_since) {
        ++failures;
      } else {
        unsent.push_back(item);
      }
    }
  }
  for (const auto& item : unsent) {
    if (unreachable || !nt_success(write_back_unsent(context, item))) {
      ++failures;
      unreachable = unreachable || gave_up_on_service(context, *item);
    }
  }
  // Whatever is still unsent outlives the context only in its cache file: its mark, or the
  // record, lets the next mount send it instead of fetching over it; both go to the disk.
  std::vector<std::filesystem::path> marked;
  {
    const std::lock_guard files(context.files_mutex);
    for (const auto& [path, item] : context.items) {
      if (item->marked && item->holds_changes()) marked.push_back(item->cache_path);
    }
  }
  for (const auto& path : marked) {
    const platform::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.valid()) ::fsync(file.get());
  }
  const std::lock_guard files(context.files_mutex);
  context.unmount_written_back = true;
  (void)save_unsent_record(context, RecordWrite::durable);
  return failures;
}

}  // namespace lumen
