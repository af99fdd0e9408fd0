#include "src/vfs/open_files.hpp"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <charconv>

#include <algorithm>

#include "src/drivehost/filetime.hpp"
#include "src/vfs/path_key.hpp"
#include "src/vfs/unsent_record.hpp"

namespace lumen {
namespace {

std::size_t component_count(std::string_view path) {
  return path.empty() ? 0 : 1 + static_cast<std::size_t>(std::count(path.begin(), path.end(), '\\'));
}

// `text` with its first `count` components replaced by `prefix`. Paths and keys are cut by
// components, not bytes: the lower-case form of a name may differ from it in length.
std::string with_leading_components(std::string_view text, std::size_t count, std::string_view prefix) {
  std::size_t cut = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const auto next = text.find('\\', cut);
    if (next == std::string_view::npos) return std::string(prefix);
    cut = next + 1;
  }
  return std::string(prefix) + "\\" + std::string(text.substr(cut));
}

void rewrite_target(WriteBackTarget& target, std::size_t count, std::string_view new_path,
                    std::string_view new_key) {
  target.path = with_leading_components(target.path, count, new_path);
  target.key = with_leading_components(target.key, count, new_key);
}

}  // namespace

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
  const auto node = context.tree.nodes.find(target.key);
  if (node == context.tree.nodes.end() || node->second.id != target.id || node->second.version.empty()) {
    return std::nullopt;
  }
  return RemoteVersion{false, node->second.version, node->second.size};
}

bool is_at_or_below(std::string_view key, std::string_view ancestor) {
  if (ancestor.empty()) return true;
  return key.starts_with(ancestor) && (key.size() == ancestor.size() || key[ancestor.size()] == '\\');
}

CacheUse* cache_use_of(CloudFsContext& context, const CloudFsHandle& handle) {
  if (handle.is_dir) return nullptr;
  const auto found = context.cache_uses.find(cache_name_of(handle.cache_path));
  return found == context.cache_uses.end() ? nullptr : &found->second;
}

void register_handle(CloudFsContext& context, CloudFsHandle& handle) {
  context.handles.push_back(&handle);
  if (handle.is_dir) return;
  const std::string name = cache_name_of(handle.cache_path);
  if (name.empty()) return;
  auto [use, added] = context.cache_uses.try_emplace(name, name);
  ++use->second.handles;
}

void unregister_handle(CloudFsContext& context, CloudFsHandle& handle) {
  std::erase(context.handles, &handle);
  CacheUse* use = cache_use_of(context, handle);
  if (use == nullptr) return;
  if (handle.dirty) {
    --use->dirty;
    // Closed with changes the cloud has not taken: kept for the next Cleanup or the unmount.
    if (!handle.unlinked) use->unsent = WriteBackTarget{handle.path, handle.key, handle.id, handle.cache_path};
  }
  if (handle.file.valid()) --use->opened;
  if (--use->handles == 0 && !use->unsent && !use->busy) context.cache_uses.erase(cache_name_of(handle.cache_path));
}

void claim_cache_file(CloudFsContext& context, std::unique_lock<std::mutex>& lock, const std::string& name) {
  wait_cache_file_idle(context, lock, name);
  if (const auto found = context.cache_uses.find(name); found != context.cache_uses.end()) found->second.busy = true;
}

void release_cache_file(CloudFsContext& context, const std::string& name) {
  if (const auto found = context.cache_uses.find(name); found != context.cache_uses.end()) {
    found->second.busy = false;
    if (found->second.handles == 0 && !found->second.unsent) context.cache_uses.erase(found);
  }
  context.files_changed.notify_all();
}

void wait_cache_file_idle(CloudFsContext& context, std::unique_lock<std::mutex>& lock, const std::string& name) {
  context.files_changed.wait(lock, [&] {
    const auto found = context.cache_uses.find(name);
    return found == context.cache_uses.end() || !found->second.busy;
  });
}

bool share_new_file(CloudFsContext& context, CloudFsHandle& handle) {
  for (const CloudFsHandle* other : context.handles) {
    if (other != &handle && other->is_new && !other->unlinked && other->key == handle.key) {
      handle.cache_path = other->cache_path;
      handle.is_new = true;
      return true;
    }
  }
  for (const auto& [name, use] : context.cache_uses) {
    if (use.unsent && use.unsent->id.empty() && use.unsent->key == handle.key) {
      handle.cache_path = use.unsent->cache_path;
      handle.is_new = true;
      return true;
    }
  }
  return false;
}

namespace {

bool is_live(CloudFsContext& context, const CloudFsHandle& handle) {
  const CacheUse* use = cache_use_of(context, handle);
  return use != nullptr && (use->opened != 0 || use->unsent || use->dirty != 0);
}

}  // namespace

std::optional<std::uint64_t> live_size(CloudFsContext& context, const CloudFsHandle& handle) {
  if (!is_live(context, handle)) return std::nullopt;
  return file_length(handle.cache_path);
}

std::optional<std::uint64_t> live_write_time(CloudFsContext& context, const CloudFsHandle& handle) {
  if (!is_live(context, handle)) return std::nullopt;
  struct stat info {};
  if (::stat(handle.cache_path.c_str(), &info) != 0) return std::nullopt;
  return drivehost::filetime_from_timespec(info.st_mtim);
}

void note_dirty(CloudFsContext& context, CloudFsHandle& handle, DirtyRecord record) {
  if (handle.dirty) return;
  handle.dirty = true;
  if (CacheUse* use = cache_use_of(context, handle)) ++use->dirty;
  // Before the change is answered: a crash or a quit from here on leaves it to the next mount.
  if (record == DirtyRecord::in_record) save_unsent_record(context);
}

void note_clean(CloudFsContext& context, CloudFsHandle& handle) {
  if (!handle.dirty) return;
  handle.dirty = false;
  if (CacheUse* use = cache_use_of(context, handle)) --use->dirty;
}

void note_opened(CloudFsContext& context, CloudFsHandle& handle) {
  if (CacheUse* use = cache_use_of(context, handle)) ++use->opened;
}

void note_closed(CloudFsContext& context, CloudFsHandle& handle) {
  if (!handle.file.valid()) return;
  handle.file.reset();
  if (CacheUse* use = cache_use_of(context, handle)) --use->opened;
}

void forget_items(CloudFsContext& context, std::string_view key) {
  for (CloudFsHandle* handle : context.handles) {
    if (is_at_or_below(handle->key, key)) handle->unlinked = true;
  }
  for (auto& [name, use] : context.cache_uses) {
    if (use.unsent && is_at_or_below(use.unsent->key, key)) use.unsent.reset();
  }
}

void follow_rename(CloudFsContext& context, std::string_view old_path, std::string_view new_path) {
  const std::string old_key = path_key(old_path);
  const std::string new_key = path_key(new_path);
  const std::size_t count = component_count(old_path);
  for (CloudFsHandle* handle : context.handles) {
    if (handle->unlinked || !is_at_or_below(handle->key, old_key)) continue;
    handle->path = with_leading_components(handle->path, count, new_path);
    handle->key = with_leading_components(handle->key, count, new_key);
  }
  for (auto& [name, use] : context.cache_uses) {
    if (use.unsent && is_at_or_below(use.unsent->key, old_key)) rewrite_target(*use.unsent, count, new_path, new_key);
  }
}

void adopt_uploaded_id(CloudFsContext& context, const std::string& old_name, const std::string& id,
                       const std::filesystem::path& new_cache_path) {
  const auto old_use = context.cache_uses.find(old_name);
  const std::string new_name = cache_name_of(new_cache_path);
  for (CloudFsHandle* handle : context.handles) {
    if (handle->is_dir || cache_name_of(handle->cache_path) != old_name) continue;
    handle->id = id;
    handle->cache_path = new_cache_path;
    handle->is_new = false;
  }
  if (old_use == context.cache_uses.end()) return;
  auto [use, added] = context.cache_uses.try_emplace(new_name, new_name);
  use->second.handles += old_use->second.handles;
  use->second.opened += old_use->second.opened;
  use->second.dirty += old_use->second.dirty;
  use->second.busy = old_use->second.busy;
  if (old_use->second.unsent) {
    use->second.unsent = old_use->second.unsent;
    use->second.unsent->id = id;
    use->second.unsent->cache_path = new_cache_path;
  }
  context.cache_uses.erase(old_use);
}

}  // namespace lumen
