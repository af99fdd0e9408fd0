// Cleanup: deletions and write-backs of the cloud drive.
#include <sys/stat.h>
#include <unistd.h>

#include "src/drivehost/fs_error.hpp"
#include "src/vfs/cache.hpp"
#include "src/vfs/cloud_fs_callbacks.hpp"
#include "src/vfs/open_files.hpp"
#include "src/vfs/unsent_record.hpp"

namespace lumen {

using namespace drivehost;

namespace {

// One request to the cloud with the cache file's content: a replacement for a file the cloud
// has, an upload for a new one. Answers the file's id.
std::expected<std::string, std::string> send_content(CloudFsContext& context, const WriteBackTarget& target) {
  if (target.id.empty()) return context.store->upload_new(target.path, target.cache_path);
  auto replaced = context.store->replace_content(target.id, split_parent(target.path).second, target.cache_path);
  if (!replaced) return std::unexpected(replaced.error());
  return target.id;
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

// After a successful send: the cache file takes the id's name, every open the id, and the
// tree the id and the size that were sent. Returns the cache file's name now.
std::string record_sent(CloudFsContext& context, const WriteBackTarget& sent, std::string name, const std::string& id,
                        std::uint64_t size, std::string_view key_now) {
  if (sent.id.empty()) {
    const std::filesystem::path renamed = context.cache_dir / cache_file_name(id);
    std::error_code ignored;
    std::filesystem::rename(sent.cache_path, renamed, ignored);
    adopt_uploaded_id(context, name, id, renamed);
    name = cache_name_of(renamed);
  }
  if (const auto use = context.cache_uses.find(name); use != context.cache_uses.end()) use->second.unsent.reset();
  if (context.unsent_recorded) save_unsent_record(context);
  const std::unique_lock tree(context.tree_mutex);
  update_node(context.tree, key_now, id, size);
  return name;
}

// The write-back of one open (with its mutex held): its own changes and any kept unsent for
// the same file.
NTSTATUS write_back(CloudFsContext& context, CloudFsHandle& handle) {
  if (handle.file.valid()) ::fsync(handle.file.get());
  std::unique_lock files(context.files_mutex);
  std::string name = claim_for(context, files, handle);
  const WriteBackTarget target{handle.path, handle.key, handle.id, handle.cache_path};
  files.unlock();
  const std::uint64_t size = file_length(target.cache_path).value_or(0);
  const auto sent = send_content(context, target);
  files.lock();
  if (sent && !handle.unlinked) {
    // Clean first: a rewrite of the unsent record lists dirty opens too.
    note_clean(context, handle);
    name = record_sent(context, target, name, *sent, size, handle.key);
  }
  release_cache_file(context, name);
  // The open stays dirty and the file stays in use: nothing is lost, close(2) hears of it.
  return sent ? STATUS_SUCCESS : STATUS_UNEXPECTED_IO_ERROR;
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
  const auto deleted = id.empty() ? std::expected<void, std::string>() : context.store->delete_remote(id, handle.is_dir);
  files.lock();
  if (!handle.is_dir) release_cache_file(context, name);
  if (!deleted) return STATUS_UNEXPECTED_IO_ERROR;
  {
    const std::unique_lock tree(context.tree_mutex);
    remove_subtree(context.tree, handle.key);
  }
  forget_items(context, handle.key);
  note_clean(context, handle);
  note_closed(context, handle);
  if (!handle.is_dir) ::unlink(handle.cache_path.c_str());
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
  const std::uint64_t size = file_length(target.cache_path).value_or(0);
  const auto sent = send_content(context, target);
  files.lock();
  if (sent) {
    const auto now = context.cache_uses.find(name);
    const std::string key_now = now != context.cache_uses.end() && now->second.unsent ? now->second.unsent->key : target.key;
    name = record_sent(context, target, name, *sent, size, key_now);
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
  {
    const std::lock_guard files(context.files_mutex);
    const CacheUse* use = cache_use_of(context, handle);
    if (handle.unlinked || context.unmount_written_back) return STATUS_SUCCESS;
    if (!handle.dirty && (use == nullptr || !use->unsent)) return STATUS_SUCCESS;
  }
  return write_back(context, handle);
}

int write_back_everything(CloudFsContext& context) {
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
      if (use.unsent) unsent.push_back(name);
    }
  }
  for (const std::string& name : unsent) {
    if (!nt_success(write_back_unsent(context, name))) ++failures;
  }
  const std::lock_guard files(context.files_mutex);
  context.unmount_written_back = true;
  // Whatever is still unsent outlives the context only in its cache file: the record lets the
  // next mount send it instead of fetching over it.
  save_unsent_record(context);
  return failures;
}

}  // namespace lumen
