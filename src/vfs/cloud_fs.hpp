#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

#include "src/drivehost/directory_buffer.hpp"
#include "src/drivehost/file_system.hpp"
#include "platform/unique_fd.hpp"
#include "src/vfs/cache_in_use.hpp"
#include "src/vfs/remote_store.hpp"
#include "src/vfs/tree.hpp"

namespace lumen {

// One item of the drive that is in use: opened, or holding changes the cloud has not taken yet.
// It is the one owner of the item's state: every open of the item and its kept unsent change
// share it, so a rename moves it once, an upload names its cache file once, and a deletion, a
// replacing rename or a reload of the tree finds every open of the item through it. Its fields
// are guarded by the context's files_mutex.
struct DriveItem {
  std::string path;
  std::string id;  // empty: a file not uploaded yet
  bool is_dir = false;  // never changes
  // The inode number its node keeps for the mount (see CloudFsNode::number); 0: its id's.
  std::uint64_t number = 0;
  // Files only: the cache file ("new-…" until the first send names it by the id) and the hold
  // that keeps the cache commands off it for as long as the item is in use.
  std::filesystem::path cache_path;
  std::optional<CacheNameHold> hold;
  // The item went away (deleted, or replaced by a rename): nothing of it is sent any more, and
  // it is no longer found by its path.
  bool unlinked = false;
  // A removed file's content, kept open for the opens that still read and write it through
  // their descriptors (see delete_item).
  platform::UniqueFd removed_content;
  int opens = 0;        // live opens of the item
  int opened = 0;       // of them, those with the cache file open
  int dirty_opens = 0;  // of them, those with changes not sent
  // A fetch, a send or a deletion of the item runs; others wait for it (files_changed).
  bool busy = false;
  // Changes whose opens closed before the cloud took them: tried again at the next Cleanup of
  // the item and at unmount.
  bool unsent = false;
  // The changes it holds are named by a mark on its cache file (see mark_unsent_cache_file), not
  // by the unsent record.
  bool marked = false;
  // A sent new file whose cache file keeps its "new-" name could not be marked as such (see
  // record_sent): the record names it as a new file instead, so a mount after a crash finds it
  // in the cloud rather than sending it again.
  bool recorded_as_new = false;
  // The cloud's version the unsent content was made from, when an earlier drive's record said
  // it (this drive's tree knows it for its own changes).
  std::optional<RemoteVersion> base;
  // When a send of the item last failed (epoch: never), and whether the service could not be
  // reached then (a stall or a network failure, not a refusal).
  std::chrono::steady_clock::time_point send_failed_at{};
  bool unreachable = false;
  // A send of the item may have reached the cloud without the drive hearing of it (a try failed,
  // perhaps after the cloud took it; or an earlier drive ended with it unsent): before it goes
  // again, the drive looks whether the cloud has this content already, so that it is neither
  // sent twice nor taken for someone else's change.
  bool maybe_sent = false;

  bool is_new() const { return !is_dir && id.empty(); }
  // Whose content only the cache file holds: an open may be writing it, or it waits unsent.
  bool holds_changes() const { return dirty_opens != 0 || unsent; }
};

// One open of an item of the cloud drive (every Open and CreateEx makes one; Close ends it).
struct CloudFsHandle {
  // Serialises the requests on this one open (a multi-threaded loop may send a read and a
  // write of the same open at once). Held across this open's own fetch and write-back, which
  // only this open waits for. First in the lock order (see CloudFsContext).
  std::mutex mutex;

  // The item; its identity changes only through it. Never null; set at Open and kept.
  std::shared_ptr<DriveItem> item;
  bool is_dir = false;  // the item's, copied: it never changes

  // Guarded by the context's files_mutex (the item's counts follow them).
  bool dirty = false;
  std::uint64_t size = 0;
  // The item's last-write time as this open shows it while the cache file is not in use.
  std::uint64_t mtime = 0;

  // This open's own state: guarded by `mutex` (`file` also read under files_mutex, with both held).
  platform::UniqueFd file;
  drivehost::DirectoryBuffer dir_buffer;
  bool delete_pending = false;
};

// What a send needs, copied out of an item under files_mutex.
struct WriteBackTarget {
  std::string path;
  std::string id;
  std::filesystem::path cache_path;
  // The cloud's version the content was made from, when it came from an earlier drive's record
  // (this drive's tree knows it for its own changes).
  std::optional<RemoteVersion> base = {};
  // Where the content is read from: the cache file an open wrote (its descriptor), so a send
  // never takes whatever the cache path names by then; empty: the cache path.
  std::filesystem::path source = {};
  // The id of the folder the item is in, as the tree shows it when the send begins ("" = the
  // drive's root); none when the tree shows no such folder.
  std::optional<std::string> folder_id = {};
  // For a new file: the folder is looked at before the send, for a file of the same name the
  // cloud got meanwhile (see DriveItem::maybe_sent and CloudFsContext::made_folders).
  bool look_first = false;
  bool maybe_sent = false;
};

// The drive's context.
//
// Lock order, outer first: CloudFsHandle::mutex (one open's requests; at most one handle's at
// a time), files_mutex (the items in use and the opens' counts), tree_mutex (the tree), then
// the process-wide lock of CacheNameHold. Only a handle's own mutex is ever
// held across a remote call; files_mutex and tree_mutex are held for local work only: a cache
// name a cache command holds is waited for with neither of them held.
struct CloudFsContext {
  CloudFsContext() = default;
  CloudFsContext(const CloudFsContext&) = delete;
  CloudFsContext& operator=(const CloudFsContext&) = delete;
  // The drive host closes the opens the kernel left behind before it lets the context go, so
  // an open still listed here was made outside it and never closed (a caller of the callbacks
  // alone): it ends with the drive.
  ~CloudFsContext() {
    for (CloudFsHandle* handle : handles) delete handle;
  }

  std::filesystem::path cache_dir;
  drivehost::SecurityDescriptor security_descriptor;
  std::unique_ptr<RemoteStore> store;
  std::uint64_t total_bytes = 0;
  std::uint64_t free_bytes = 0;

  // The account the drive shows; its unsent changes are recorded under it.
  std::string account;
  // Unsent changes another account's drive recorded in the same cache folder: kept in the
  // record for their owner, never sent or shown here. Each is one entry's JSON text. Guarded
  // by files_mutex.
  std::vector<std::string> foreign_unsent;

  std::shared_mutex tree_mutex;
  CloudFsTree tree;

  std::mutex files_mutex;
  std::condition_variable files_changed;  // an item stopped being busy
  std::vector<CloudFsHandle*> handles;    // every live open
  // Every item in use that is still on the drive, by path. An unlinked item leaves it and lives
  // on only in its opens.
  std::map<std::string, std::shared_ptr<DriveItem>, std::less<>> items;
  // The folders this drive made in the cloud since it was mounted. They are taken to hold only
  // what the drive put in them, so a new file's first send there looks for no file of its name
  // (which costs a request per file).
  // Guarded by files_mutex.
  std::set<std::string, std::less<>> made_folders;
  // Told of each content the cloud took from the drive (its drive path and length), so the
  // window can show the account's storage as it is now. Set before the mount; called on the
  // sending thread with neither files_mutex nor tree_mutex held, so it must return at once.
  std::function<void(const std::string& path, std::uint64_t size)> on_sent;

  // Files an rm left in the cloud because the cloud's version was not the one the drive saw (see
  // version_check.hpp), by the path they had: gone from the tree, they still hold the name in
  // the cloud. libfuse replaces a file it counts open by removing it and then renaming onto its
  // name, so a rename onto such a name keeps the cloud's file as a rename over it would. Each
  // is the cloud file's id. Guarded by files_mutex.
  std::map<std::string, std::string, std::less<>> kept_in_cloud;

  // The unmount's write-back has run: the Cleanup of each open the kernel left behind sends
  // nothing more, so a failing write-back is tried once there, not twice; what it could not
  // send stays kept as unsent changes. Guarded by files_mutex.
  bool unmount_written_back = false;
  // The cache folder's unsent record lists changes of this drive: it is rewritten whenever one
  // of them is sent, so it never names a file the cloud already has. Guarded by files_mutex.
  bool unsent_recorded = false;
};

// The callbacks of the cloud drive over the shared defaults.
drivehost::FileSystemInterface cloud_fs_interface();

// What an open needs of the item's old bytes: all of them, or none (it cuts the file to nothing).
enum class OldContent { needed, not_needed };

// Makes the handle's cache file hold the item's content and keeps it open; with the old content
// not needed, a cache file that does not hold it is made empty instead of fetched. The caller
// holds handle.mutex.
drivehost::NTSTATUS ensure_cached(CloudFsContext& context, CloudFsHandle& handle,
                                  OldContent old_content = OldContent::needed);

// At unmount, after the drive stopped serving: writes back every open with changes and every
// cache file kept unsent, each once; Cleanup sends nothing after it. A kept change whose send
// failed at or after `tried_since` (while the unmount waited for the requests under way) is
// not tried again: with a stalled service each try takes about half a minute, and a quit must not
// wait for the same change twice; it stays recorded for the next mount. Returns how many
// write-backs failed or were left.
int write_back_everything(CloudFsContext& context,
                          std::chrono::steady_clock::time_point tried_since = std::chrono::steady_clock::time_point::max());

}  // namespace lumen
