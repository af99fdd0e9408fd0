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

// One open of an item of the cloud drive (every Open and CreateEx makes one; Close ends it).
struct CloudFsHandle {
  // Serialises the requests on this one open (a multi-threaded loop may send a read and a
  // write of the same open at once). Held across this open's own fetch and write-back, which
  // only this open waits for. First in the lock order (see CloudFsContext).
  std::mutex mutex;

  // Who the open is, and what the open-file table counts: guarded by the context's
  // files_mutex, not by `mutex`, because a rename or an upload through another open rewrites
  // them and the table's counts follow them.
  std::string path;
  std::string key;
  std::string id;  // empty: a file not uploaded yet
  std::filesystem::path cache_path;
  bool is_new = false;
  bool is_dir = false;  // never changes
  // The item went away under this open (deleted, or replaced by a rename): nothing it holds is
  // written back any more.
  bool unlinked = false;
  std::uint64_t size = 0;
  bool dirty = false;
  // The item's last-write time as this open shows it while the cache file is not in use.
  std::uint64_t mtime = 0;

  // This open's own state: guarded by `mutex` (`file` also read under files_mutex, with both held).
  platform::UniqueFd file;
  drivehost::DirectoryBuffer dir_buffer;
  bool delete_pending = false;
};

// What a write-back needs, copied out of an open or kept for one that was closed unsent.
struct WriteBackTarget {
  std::string path;
  std::string key;
  std::string id;
  std::filesystem::path cache_path;
  // The cloud's version the content was made from, when it came from an earlier drive's record
  // (this drive's tree knows it for its own changes).
  std::optional<RemoteVersion> base = {};
};

// One cache file that the drive has in use: open through a handle, or holding content the
// cloud does not have yet. While it is here the cache commands leave its file alone.
struct CacheUse {
  explicit CacheUse(std::string name) : hold(std::move(name)) {}
  int handles = 0;  // opens whose cache_path names the file
  int opened = 0;   // of them, those with the file open
  int dirty = 0;    // of them, those with changes not written back
  // A fetch or a write-back of this file is running; others wait for it (files_changed).
  bool busy = false;
  // The file's length as the opens see it, once one of them has opened it.
  std::optional<std::uint64_t> live_size;
  // Changes whose write-back failed and whose open is closed: tried again at the next
  // Cleanup of the file and at unmount.
  std::optional<WriteBackTarget> unsent;
  // When a send of this file last failed (epoch: never).
  std::chrono::steady_clock::time_point send_failed_at{};
  CacheNameHold hold;
};

// The drive's context.
//
// Lock order, outer first: CloudFsHandle::mutex (one open's requests; at most one handle's at
// a time), files_mutex (the open-file table and every handle's identity fields), tree_mutex
// (the tree), then the process-wide lock of CacheNameHold. Only a handle's own mutex is ever
// held across a remote call; files_mutex and tree_mutex are held for local work only.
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
  std::condition_variable files_changed;  // a CacheUse stopped being busy
  std::vector<CloudFsHandle*> handles;    // every live open
  std::map<std::string, CacheUse, std::less<>> cache_uses;  // by cache file name
  // Told of each content the cloud took from the drive (its drive path and length), so the
  // window can show the account's storage as it is now. Set before the mount; called on the
  // sending thread with neither files_mutex nor tree_mutex held, so it must return at once.
  std::function<void(const std::string& path, std::uint64_t size)> on_sent;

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

// Makes the handle's cache file hold the item's content and keeps it open. The caller holds
// handle.mutex.
drivehost::NTSTATUS ensure_cached(CloudFsContext& context, CloudFsHandle& handle);

// At unmount, after the drive stopped serving: writes back every open with changes and every
// cache file kept unsent, each once; Cleanup sends nothing after it. A kept change whose send
// failed at or after `tried_since` (while the unmount waited for the requests under way) is
// not tried again: with a stalled service each try takes about a minute, and a quit must not
// wait for the same change twice; it stays recorded for the next mount. Returns how many
// write-backs failed or were left.
int write_back_everything(CloudFsContext& context,
                          std::chrono::steady_clock::time_point tried_since = std::chrono::steady_clock::time_point::max());

}  // namespace lumen
