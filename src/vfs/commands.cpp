#include "src/vfs/commands.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "core/api_base.hpp"
#include "core/error_kind.hpp"
#include "core/transfer/download.hpp"
#include "platform/uuid.hpp"
#include "src/drivehost/drive_command_args.hpp"
#include "src/transfers/final_event.hpp"
#include "src/vfs/account_cache.hpp"
#include "src/vfs/api_remote_store.hpp"
#include "src/vfs/cache.hpp"
#include "src/vfs/cache_in_use.hpp"
#include "src/vfs/cloud_mount.hpp"
#include "src/vfs/open_files.hpp"
#include "src/vfs/pins.hpp"
#include "src/vfs/tree.hpp"
#include "src/vfs/unsent_record.hpp"

namespace lumen {

namespace {

// The drive's write-backs run on its request threads; the emit only queues the event for the
// window, so a close never waits for it.
std::function<void(const std::string&, std::uint64_t)> report_sent(const AppHandle& app) {
  return [app](const std::string& path, std::uint64_t size) {
    emit_transfer_done(app, "dr:" + path, std::string(split_parent(path).second), "upload", size, size);
  };
}

// Marks a mount as reading the drive's files or done with that, in the order VfsState describes:
// whether the program's end has not begun, so the mount may go on.
bool reading_while_wanted(VfsState& state, bool reading) {
  state.reading = reading;
  return !state.ending;
}

}  // namespace

CommandResult<Null> mount_vfs(const AppHandle& app, VfsState& state, TokenState& token_state, std::string token, std::string letter,
                              std::optional<std::uint64_t> totalBytes, std::optional<std::uint64_t> usedBytes) {
  const std::string mount_point = drivehost::mount_point_of_letter(letter);
  if (auto stored = token_state.token->lock()) **stored = std::move(token);
  const auto folder = cache_dir();
  if (!folder) return std::unexpected(folder.error());
  auto store = std::make_unique<ApiRemoteStore>(default_api_base(), token_state.token);
  auto drive = state.drive.lock();
  if (!drive) return std::unexpected(std::string(kPoisonedLockText));
  unmount_cloud_drive(std::move(**drive));
  const auto [total_bytes, free_bytes] = drivehost::drive_sizes(totalBytes, usedBytes);
  if (!reading_while_wanted(state, true)) return std::unexpected(std::string(kMountGivenUpText));
  auto host = mount_cloud_drive(std::move(store), *folder, mount_point, total_bytes, free_bytes, report_sent(app),
                                [&state] { return reading_while_wanted(state, false); });
  state.reading = false;
  if (!host) return std::unexpected(host.error());
  **drive = std::move(*host);
  return Null{};
}

CommandResult<Null> unmount_vfs(VfsState& state) {
  auto drive = state.drive.lock();
  if (!drive) return std::unexpected(std::string(kPoisonedLockText));
  unmount_cloud_drive(std::move(**drive));
  return Null{};
}

void unmount_vfs_at_end(VfsState& state) {
  state.ending = true;
  if (state.reading) return;
  (void)unmount_vfs(state);
}

// Every account's cache counts, and the files drives kept in the root before each account had a
// folder of its own.
CommandResult<std::uint64_t> vfs_cache_size() {
  const auto root = cache_dir();
  if (!root) return 0;
  std::uint64_t total = 0;
  for (const auto& folder : cache_folders(*root)) total += cache_size(folder);
  return total;
}

// Each folder is cleared by its own record: what an account has not sent stays.
CommandResult<std::uint64_t> vfs_free_space() {
  const auto root = cache_dir();
  if (!root) return 0;
  std::set<std::string, std::less<>> keep;
  for (const std::string& id : load_pins()) keep.insert(cache_file_name(id));
  std::uint64_t freed = 0;
  for (const auto& folder : cache_folders(*root)) freed += evict_cache(folder, keep);
  return freed;
}

CommandResult<std::vector<std::string>> vfs_list_pins() {
  const PinSet pins = load_pins();
  return std::vector<std::string>(pins.begin(), pins.end());
}

CommandResult<Null> vfs_unpin(std::string fileId) {
  // Written even when nothing changed, so a missing pins.json appears as an empty list.
  const auto saved = change_pins([&](PinSet& pins) { pins.erase(fileId); });
  if (!saved) return std::unexpected(saved.error());
  return Null{};
}

namespace {

// Puts a pinned download in place of the cache file, unless the cache file is in use or holds a
// change a drive left unsent: then it may hold edits the cloud has not seen, and the pin keeps
// it as it is. Checked and done under an exclusive hold of the name, so no open of a drive
// comes in between.
void place_pinned_download(const std::filesystem::path& folder, const std::string& name,
                           const std::filesystem::path& download) {
  const auto replacing = CacheNameHold::if_free(name);
  if (replacing && !holds_unsent_change(folder, name) &&
      ::rename(download.c_str(), (folder / name).c_str()) == 0) {
    return;
  }
  ::unlink(download.c_str());
}

}  // namespace

CommandResult<Null> vfs_pin(std::string token, std::string fileId) {
  const auto root = cache_dir();
  if (!root) return std::unexpected(root.error());
  ApiRemoteStore store(default_api_base(), std::make_shared<Locked<std::string>>(token));
  // Into the folder of the account whose drive will read it.
  const auto account = store.account();
  if (!account) return std::unexpected(account.error());
  const auto folder = private_account_cache(*root, *account);
  if (!folder) return std::unexpected(folder.error());
  const std::string name = cache_file_name(fileId);
  // Nothing to fetch for a file a drive has in use now: what it holds is the newest content.
  if (!cache_name_in_use(name) && !holds_unsent_change(*folder, name)) {
    // Beside the cache file, so a drive can use the old one until the new one is whole.
    const std::string pinning = name + ".pinning-" + platform::uuid_v4();
    const CacheNameHold downloading(pinning);
    // Asked before the download, so the content is of this version or newer: a drive then takes
    // the pinned file for the cloud's as long as the cloud has that version, also offline.
    const auto version = store.current_version(fileId);
    const std::optional<std::uint64_t> size =
        version && *version && !(*version)->gone ? std::optional((*version)->size) : std::nullopt;
    const auto fetched = download_file(default_api_base(), token, fileId, *folder / pinning, nullptr, size);
    if (!fetched) return std::unexpected(std::string(error_kind_name(fetched.error())));
    ::chmod((*folder / pinning).c_str(), 0600);
    if (version && *version && !(*version)->gone) mark_cache_version(*folder / pinning, **version);
    place_pinned_download(*folder, name, *folder / pinning);
  }
  const auto saved = change_pins([&](PinSet& pins) { pins.insert(fileId); });
  if (!saved) return std::unexpected(saved.error());
  return Null{};
}

}  // namespace lumen
