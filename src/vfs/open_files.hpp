#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/vfs/cloud_fs.hpp"

namespace lumen {

// The items in use of a cloud drive and their opens. Every function here expects the caller to
// hold the context's files_mutex (the `lock` parameters say so where the function waits on it).

std::string cache_name_of(const std::filesystem::path& cache_path);

// The length of the file at the path (links followed); none when it cannot be read.
std::optional<std::uint64_t> file_length(const std::filesystem::path& path);

// The item in use at the path; none when nothing of it is in use.
std::shared_ptr<DriveItem> item_at(CloudFsContext& context, std::string_view path);

// The cache name an Open of `node` at `path` must hold before item_for_open makes its item;
// none when no new item would hold a name a cache command may hold (one in use, a folder, a
// new file).
std::optional<std::string> cache_name_to_hold(CloudFsContext& context, const std::string& path,
                                              const CloudFsNode& node);

// The item an Open of `node` at `path` shares with the other opens of it, made when none is in
// use, with `hold` when that holds its cache name. Without one it waits, holding files_mutex,
// while a cache command deletes or replaces its cache file: Open takes the hold first.
std::shared_ptr<DriveItem> item_for_open(CloudFsContext& context, const std::string& path, const CloudFsNode& node,
                                         std::optional<CacheNameHold> hold = std::nullopt);

// A new item at `path`, in use from now on: a folder with its cloud id, or a file with its
// cache file (and `hold`, when that holds the cache file's name).
std::shared_ptr<DriveItem> add_new_item(CloudFsContext& context, const std::string& path, bool is_dir,
                                        std::string id, std::filesystem::path cache_path,
                                        std::optional<CacheNameHold> hold = std::nullopt);

// A change kept unsent from an earlier drive (at mount): the item is in use until it is sent.
std::shared_ptr<DriveItem> keep_unsent_item(CloudFsContext& context, const WriteBackTarget& target, bool marked);

void register_handle(CloudFsContext& context, CloudFsHandle& handle);
void unregister_handle(CloudFsContext& context, CloudFsHandle& handle);

// Waits until no fetch, send or deletion of the item runs, then marks one as running.
void claim_item(CloudFsContext& context, std::unique_lock<std::mutex>& lock, DriveItem& item);
void release_item(CloudFsContext& context, const std::shared_ptr<DriveItem>& item);
void wait_item_idle(CloudFsContext& context, std::unique_lock<std::mutex>& lock, const DriveItem& item);

// What a send of the item needs, as it is now.
WriteBackTarget target_of(const DriveItem& item);

// The length the opens see: the cache file's, while it is open or holds changes.
std::optional<std::uint64_t> live_size(const CloudFsContext& context, const CloudFsHandle& handle);

// The cache file's last-write time, under the same condition as live_size.
std::optional<std::uint64_t> live_write_time(const CloudFsContext& context, const CloudFsHandle& handle);

// The open's content changed. The first change of an item is recorded before it is answered, so
// a crash or a quit from then on leaves it to the next mount: in the unsent record, rewritten
// now, or (for a new file) in the mark its cache file already carries. A change that could not
// be recorded fails with the system's error, and is tried again at the next change.
enum class DirtyRecord { in_record, on_cache_file };
drivehost::NTSTATUS note_dirty(CloudFsContext& context, CloudFsHandle& handle,
                               DirtyRecord record = DirtyRecord::in_record);
void note_clean(CloudFsHandle& handle);
// The item's mark names its path and id as they are now. True when no mark could name them: the
// item is then unmarked, and the caller rewrites the record to list it.
bool remark_moved_item(CloudFsContext& context, DriveItem& item);
// A sent new file still under its "new-" cache name (see adopt_uploaded_id) names itself a new
// file at its path as it is now, so that a mount after a crash looks for it there rather than
// sending it again; where no mark can name it, the record does (DriveItem::recorded_as_new).
// True when the record is to be written again.
bool mark_sent_new_file(CloudFsContext& context, DriveItem& item);
void note_opened(CloudFsHandle& handle);
void note_closed(CloudFsHandle& handle);

// The item at `path` and everything below it went away: nothing of them is sent any more.
void forget_items(CloudFsContext& context, std::string_view path);

// The item at old_path (and everything below it) is now at new_path. Neither is the root.
void follow_rename(CloudFsContext& context, std::string_view old_path, std::string_view new_path);

// An upload gave the new file an id: its cache file takes the id's name. False when it could not
// (a cache command clearing that name, a failed rename): it keeps its "new-" name, which the
// id's content now has, and takes the id's name when the item is let go.
bool adopt_uploaded_id(CloudFsContext& context, DriveItem& item, const std::string& id);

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

// The id of the folder the item at `path` is in ("" = the drive's root); none when the tree
// shows no folder there. Takes the tree lock.
std::optional<std::string> folder_id_of(CloudFsContext& context, std::string_view path);

// Whether `path` is `ancestor` or lies below it.
bool is_at_or_below(std::string_view path, std::string_view ancestor);

// The entries of `by_path` at or below old_path move to the same place below new_path,
// replacing any there; returns the paths they now have. Neither path is the root.
template <class Value>
std::vector<std::string> move_below(std::map<std::string, Value, std::less<>>& by_path, std::string_view old_path,
                                    std::string_view new_path) {
  std::vector<typename std::map<std::string, Value, std::less<>>::node_type> moved;
  for (auto at = by_path.begin(); at != by_path.end();) {
    if (is_at_or_below(at->first, old_path)) {
      moved.push_back(by_path.extract(at++));
    } else {
      ++at;
    }
  }
  std::vector<std::string> paths;
  for (auto& entry : moved) {
    // At or below old_path, the key starts with it byte for byte.
    entry.key() = std::string(new_path).append(std::string_view(entry.key()).substr(old_path.size()));
    paths.push_back(entry.key());
    by_path.erase(entry.key());
    by_path.insert(std::move(entry));
  }
  return paths;
}

}  // namespace lumen
