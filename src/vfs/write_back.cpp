// Cleanup: deletions and write-backs of the cloud drive.
#include <sys/stat.h>
#include <unistd.h>

#include "src/drivehost/filetime.hpp"
#include "src/drivehost/fs_error.hpp"
#include "src/vfs/cache.hpp"
#include "src/vfs/cloud_fs_callbacks.hpp"
#include "src/vfs/cloud_names.hpp"
#include "src/vfs/open_files.hpp"
#include "src/vfs/path_key.hpp"
#include "src/vfs/unsent_record.hpp"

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
  // The cloud's file had changed since the content was made from it: the content went up as a
  // conflict copy at this path, and the cloud's file (now `cloud`) stays as it is.
  std::optional<std::string> conflict_path;
  RemoteVersion cloud;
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

// A free path for the conflict copy beside the file.
std::string conflict_copy_path(CloudFsContext& context, std::string_view path) {
  const auto [parent, name] = split_parent(path);
  const std::shared_lock tree(context.tree_mutex);
  for (int number = 1;; ++number) {
    const std::string copy = parent.empty() ? conflict_copy_name(name, number)
                                            : std::string(parent) + "\\" + conflict_copy_name(name, number);
    if (!context.tree.nodes.contains(path_key(copy))) return copy;
  }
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

// One send of the cache file's content. An existing cloud file is replaced only when the cloud
// still has the version the content was made from: a file changed in the cloud meanwhile gets
// the content as a conflict copy beside it, and one deleted there gets it as a new file at its
// path. A new file is uploaded.
std::expected<SentContent, std::string> send_content(CloudFsContext& context, const WriteBackTarget& target) {
  SentContent sent;
  std::optional<std::string> upload_path;
  if (target.id.empty()) {
    upload_path = target.path;
  } else {
    const auto cloud = context.store->current_version(target.id);
    if (!cloud) return std::unexpected(cloud.error());
    const auto base = base_version(context, target);
    if (*cloud && (*cloud)->gone) {
      upload_path = target.path;
    } else if (*cloud && base && ((*cloud)->version != base->version || (*cloud)->size != base->size)) {
      sent.conflict_path = conflict_copy_path(context, target.path);
      sent.cloud = **cloud;
      upload_path = sent.conflict_path;
    }
  }
  auto stored = upload_path ? context.store->upload_new(*upload_path, target.cache_path)
                            : context.store->replace_content(target.id, split_parent(target.path).second, target.cache_path);
  if (!stored) return std::unexpected(stored.error());
  sent.id = upload_path ? stored->id : target.id;
  sent.version = version_after_send(context, SentFile{sent.id, std::move(stored->version)});
  if (context.on_sent) {
    // The cloud's own figure when it gave one; the cache file's only when it did not.
    std::error_code unknown;
    const std::uint64_t size = sent.version ? sent.version->size : std::filesystem::file_size(target.cache_path, unknown);
    context.on_sent(upload_path.value_or(target.path), unknown ? 0 : size);
  }
  return sent;
}

void note_send_failed(CloudFsContext& context, const std::string& name) {
  if (const auto use = context.cache_uses.find(name); use != context.cache_uses.end()) {
    use->second.send_failed_at = std::chrono::steady_clock::now();
  }
}

// Waits for any fetch or write-back of the open's cache file, following it when an upload
// through another open renamed the file meanwhile; then marks the file busy.
std::string claim_for(CloudFsContext& context, std::unique_lock<std::mutex>& files, const CloudFsHandle& handle) {
  std::string name;
  do {
    name = cache_name_of(handle.cache_path);
    wait_cache_file_idle(context, files, name);
  } while (name != cache_name_of(handle.cache_path));
  claim_cache_file(context, files, name);
  return name;
}

// The content's length and last-write time as it goes up.
CloudFsNode cache_file_content(const std::filesystem::path& cache_path) {
  struct stat info {};
  if (::stat(cache_path.c_str(), &info) != 0) return {};
  return CloudFsNode{"", static_cast<std::uint64_t>(info.st_size), filetime_from_timespec(info.st_mtim), false};
}

// After a successful send: the cache file takes the name of the id that now holds the content,
// every open of it that id (and, for a conflict copy, the copy's path), and the tree what was
// sent. Returns the cache file's name now.
std::string record_sent(CloudFsContext& context, const WriteBackTarget& sent_target, std::string name,
                        const SentContent& sent, const CloudFsNode& content, std::string_view path_now) {
  if (sent.id != sent_target.id) {
    const std::filesystem::path renamed = context.cache_dir / cache_file_name(sent.id);
    std::error_code ignored;
    std::filesystem::rename(sent_target.cache_path, renamed, ignored);
    unmark_new_cache_file(renamed);
    adopt_uploaded_id(context, name, sent.id, renamed);
    name = cache_name_of(renamed);
  }
  if (const auto use = context.cache_uses.find(name); use != context.cache_uses.end()) use->second.unsent.reset();
  const std::string key_now = path_key(path_now);
  if (sent.conflict_path) follow_rename(context, path_now, *sent.conflict_path);
  if (context.unsent_recorded) save_unsent_record(context);
  if (sent.version) mark_cache_version(context.cache_dir / name, *sent.version);
  const std::unique_lock tree(context.tree_mutex);
  const CloudFsNode written{sent.id, sent.version ? sent.version->size : content.size, content.mtime, false,
                            sent.version ? sent.version->version : std::string()};
  if (sent.conflict_path) {
    // The cloud's file stays as the cloud has it; its cache file went with the copy, so its
    // next open fetches the cloud's content.
    const std::uint64_t cloud_time = filetime_from_iso8601(sent.cloud.version).value_or(0);
    update_written_node(context.tree, key_now, CloudFsNode{sent_target.id, sent.cloud.size, cloud_time, false, sent.cloud.version});
    insert_node(context.tree, *sent.conflict_path, written);
  } else {
    update_written_node(context.tree, key_now, written);
  }
  return name;
}

// The write-back of one open (with its mutex held): its own changes and any kept unsent for
// the same file.
NTSTATUS write_back(CloudFsContext& context, CloudFsHandle& handle) {
  std::unique_lock files(context.files_mutex);
  std::string name = claim_for(context, files, handle);
  const WriteBackTarget target{handle.path, handle.key, handle.id, handle.cache_path};
  files.unlock();
  const CloudFsNode content = cache_file_content(target.cache_path);
  const auto sent = send_content(context, target);
  // A failed send leaves the content only here, so it goes to the disk before close(2) hears.
  // A sent edit of an earlier cache file does too, before the file is marked with the new
  // version: a crash must not leave the old bytes under the new mark. A sent new file needs
  // nothing: the cloud holds it, and until its bytes reach the disk its length there is
  // short of its mark, so a crash makes it fetched again.
  if (handle.file.valid() && (!sent || !target.id.empty())) ::fsync(handle.file.get());
  files.lock();
  if (sent && !handle.unlinked) {
    // Clean first: a rewrite of the unsent record lists dirty opens too.
    note_clean(context, handle);
    name = record_sent(context, target, name, *sent, content, handle.path);
  } else if (!sent) {
    note_send_failed(context, name);
    // close(2) is about to report the failure: the record that keeps the change must be on disk.
    save_unsent_record(context, RecordWrite::durable);
  }
  release_cache_file(context, name);
  // The open stays dirty and the file stays in use: nothing is lost, close(2) hears of it.
  return sent ? STATUS_SUCCESS : STATUS_UNEXPECTED_IO_ERROR;
}

// The tree was listed at mount: a folder empty here may have got items in the cloud since (from
// the web or another computer), and deleting the folder there would take them with it. So a
// folder goes only once the cloud says it holds nothing, and not when the cloud cannot say.
NTSTATUS delete_in_cloud(CloudFsContext& context, const std::string& id, bool is_dir) {
  if (id.empty()) return STATUS_SUCCESS;
  if (is_dir) {
    const auto empty = context.store->folder_is_empty(id);
    if (!empty) return STATUS_UNEXPECTED_IO_ERROR;
    if (!*empty) return STATUS_DIRECTORY_NOT_EMPTY;
  }
  return context.store->delete_remote(id, is_dir) ? STATUS_SUCCESS : STATUS_UNEXPECTED_IO_ERROR;
}

// The item goes from the cloud first; only once the cloud took it away does it leave the tree
// and the cache, so a refused deletion leaves everything in place and close(2) reports it.
NTSTATUS delete_item(CloudFsContext& context, CloudFsHandle& handle) {
  handle.delete_pending = false;
  std::unique_lock files(context.files_mutex);
  if (handle.unlinked) return STATUS_SUCCESS;
  if (handle.is_dir && folder_has_children(context, handle.key)) return STATUS_DIRECTORY_NOT_EMPTY;
  std::string name;
  if (!handle.is_dir) name = claim_for(context, files, handle);
  const std::string id = handle.id;
  files.unlock();
  const NTSTATUS deleted = delete_in_cloud(context, id, handle.is_dir);
  files.lock();
  if (!handle.is_dir) release_cache_file(context, name);
  if (!nt_success(deleted)) return deleted;
  {
    const std::unique_lock tree(context.tree_mutex);
    remove_subtree(context.tree, handle.key);
  }
  forget_items(context, handle.key);
  note_clean(context, handle);
  note_closed(context, handle);
  if (!handle.is_dir) ::unlink(handle.cache_path.c_str());
  if (context.unsent_recorded) save_unsent_record(context);
  return STATUS_SUCCESS;
}

}  // namespace

NTSTATUS write_back_unsent(CloudFsContext& context, std::string name) {
  std::unique_lock files(context.files_mutex);
  wait_cache_file_idle(context, files, name);
  const auto use = context.cache_uses.find(name);
  if (use == context.cache_uses.end() || !use->second.unsent) return STATUS_SUCCESS;
  claim_cache_file(context, files, name);
  const WriteBackTarget target = *use->second.unsent;
  files.unlock();
  const CloudFsNode content = cache_file_content(target.cache_path);
  const auto sent = send_content(context, target);
  files.lock();
  if (sent) {
    const auto now = context.cache_uses.find(name);
    const std::string path_now = now != context.cache_uses.end() && now->second.unsent ? now->second.unsent->path : target.path;
    name = record_sent(context, target, name, *sent, content, path_now);
  } else {
    note_send_failed(context, name);
  }
  release_cache_file(context, name);
  return sent ? STATUS_SUCCESS : STATUS_UNEXPECTED_IO_ERROR;
}

NTSTATUS cloud_cleanup(FileSystem* fs, FileContext file_context, std::u16string_view, std::uint32_t flags) {
  CloudFsContext& context = cloud_context(fs);
  CloudFsHandle& handle = cloud_handle(file_context);
  const std::lock_guard own(handle.mutex);
  if ((flags & FspCleanupDelete) != 0 || handle.delete_pending) return delete_item(context, handle);
  if (handle.is_dir) return STATUS_SUCCESS;
  std::string kept_unsent;
  bool dirty = false;
  {
    const std::lock_guard files(context.files_mutex);
    const CacheUse* use = cache_use_of(context, handle);
    if (handle.unlinked || context.unmount_written_back) return STATUS_SUCCESS;
    dirty = handle.dirty;
    if (!dirty && (use == nullptr || !use->unsent)) return STATUS_SUCCESS;
    kept_unsent = cache_name_of(handle.cache_path);
  }
  if (dirty) return write_back(context, handle);
  // An older change of the file is tried again here, but a close that changed nothing itself
  // does not fail for it: the change stays kept and recorded.
  (void)write_back_unsent(context, kept_unsent);
  return STATUS_SUCCESS;
}

int write_back_everything(CloudFsContext& context, std::chrono::steady_clock::time_point tried_since) {
  int failures = 0;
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
      pending = handle->dirty && !handle->unlinked && !handle->is_dir;
    }
    if (pending && !nt_success(write_back(context, *handle))) ++failures;
  }
  std::vector<std::string> unsent;
  {
    const std::lock_guard files(context.files_mutex);
    for (const auto& [name, use] : context.cache_uses) {
      if (!use.unsent) continue;
      if (use.send_failed_at >= tried_since) {
        ++failures;
      } else {
        unsent.push_back(name);
      }
    }
  }
  for (const std::string& name : unsent) {
    if (!nt_success(write_back_unsent(context, name))) ++failures;
  }
  const std::lock_guard files(context.files_mutex);
  context.unmount_written_back = true;
  // Whatever is still unsent outlives the context only in its cache file: the record lets the
  // next mount send it instead of fetching over it.
  save_unsent_record(context, RecordWrite::durable);
  return failures;
}

}  // namespace lumen
