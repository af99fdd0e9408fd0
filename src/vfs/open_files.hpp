#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "src/vfs/cloud_fs.hpp"

namespace lumen {

// The open-file table of a cloud drive. Every function here expects the caller to hold the
// context's files_mutex (the `lock` parameters say so where the function waits on it).

std::string cache_name_of(const std::filesystem::path& cache_path);

// The length of the file at the path (links followed); none when it cannot be read.
std::optional<std::uint64_t> file_length(const std::filesystem::path& path);

// The use of the handle's cache file; none for folders and for a handle that names no file.
CacheUse* cache_use_of(CloudFsContext& context, const CloudFsHandle& handle);

void register_handle(CloudFsContext& context, CloudFsHandle& handle);
void unregister_handle(CloudFsContext& context, CloudFsHandle& handle);

// Waits until no fetch or write-back of the file runs, then marks one as running.
void claim_cache_file(CloudFsContext& context, std::unique_lock<std::mutex>& lock, const std::string& name);
void release_cache_file(CloudFsContext& context, const std::string& name);
void wait_cache_file_idle(CloudFsContext& context, std::unique_lock<std::mutex>& lock, const std::string& name);

// An open of a file created on the drive and not uploaded yet shares the creator's cache file
// (a live open, or changes kept unsent). False when no one knows the file.
bool share_new_file(CloudFsContext& context, CloudFsHandle& handle);

// The length the opens see: the cache file's, while it is open or holds unsent changes.
std::optional<std::uint64_t> live_size(CloudFsContext& context, const CloudFsHandle& handle);

// The cache file's last-write time, under the same condition as live_size.
std::optional<std::uint64_t> live_write_time(CloudFsContext& context, const CloudFsHandle& handle);

// The open's content changed: the first change of an open is recorded as unsent at once.
// Where a change that just turned dirty is kept for the next mount: the unsent record, rewritten
// now, or (for a new file) the mark its cache file already carries.
enum class DirtyRecord { in_record, on_cache_file };
void note_dirty(CloudFsContext& context, CloudFsHandle& handle, DirtyRecord record = DirtyRecord::in_record);
void note_clean(CloudFsContext& context, CloudFsHandle& handle);
void note_opened(CloudFsContext& context, CloudFsHandle& handle);
void note_closed(CloudFsContext& context, CloudFsHandle& handle);

// The item at `key` and everything below it went away: opens on them stop writing back.
void forget_items(CloudFsContext& context, std::string_view key);

// The item at old_key (and everything below it) is now at new_path: every open and every
// unsent change follows.
void follow_rename(CloudFsContext& context, std::string_view old_path, std::string_view new_path);

// An upload gave the file an id: every open of the cache file takes the id and the cache
// file's new name.
void adopt_uploaded_id(CloudFsContext& context, const std::string& old_name, const std::string& id,
                       const std::filesystem::path& new_cache_path);

// The cloud's version a cache file's content is, noted on the file itself (an extended
// attribute) when it is fetched or sent, so that it lasts as long as the file: a file of the
// listed length but of an older version is not taken for the cloud's, and a write-back knows
// what its changes were made from.
void mark_cache_version(const std::filesystem::path& cache_path, const RemoteVersion& version);
struct CacheMark {
  bool supported = true;  // false: the cache folder's file system keeps no such notes
  std::optional<RemoteVersion> version;
};
CacheMark read_cache_mark(const std::filesystem::path& cache_path);

// The cloud's version a change was made from: the cache file's mark, else the target's own (from an earlier drive's
// record), else what this drive's tree shows for the file; none when neither knows. Takes the
// tree lock.
std::optional<RemoteVersion> base_version(CloudFsContext& context, const WriteBackTarget& target);

// Whether `key` is `ancestor` or lies below it.
bool is_at_or_below(std::string_view key, std::string_view ancestor);

}  // namespace lumen
