/*
 * Maps each command name the page can send to its handler, using a table built at compile time.
 * Each row comes from now, then_thread or task. The row records the name, the run mode and whether
 * any input is decoded from the payload. It also holds the matching run_in_dispatch or run_as_task
 * handler, instantiated with the body and its input types in decoding order. make_index groups
 * table positions by name length, so find_entry only compares names of the caller's length.
 * command_dispatch runs the matched handler, and find_command, command_count and command_at expose
 * the rows' metadata read-only.
 */
#include "src/commands/dispatcher.hpp"

#include <algorithm>
#include <array>

#include "src/backups/commands.hpp"
#include "src/drivehost/commands.hpp"
#include "src/host/args.hpp"
#include "src/host/run_modes.hpp"
#include "src/machine/builtin.hpp"
#include "src/machine/drive_letters.hpp"
#include "src/machine/openers.hpp"
#include "src/machine/settings.hpp"
#include "src/machine/sign_in_and_ping.hpp"
#include "src/syncfolder/move_sync_folder.hpp"
#include "src/syncfolder/remove_empty_folder.hpp"
#include "src/syncfolder/remove_file.hpp"
#include "src/syncfolder/same_content.hpp"
#include "src/syncfolder/scan_dir.hpp"
#include "src/syncfolder/trash_local.hpp"
#include "src/transfers/commands.hpp"
#include "src/vdrive/commands.hpp"
#include "src/vfs/commands.hpp"

namespace lumen {
namespace {

using Handler = void (*)(Invocation&);

// One table row: the metadata the shell can query, and the function that decodes the invocation's
// inputs and runs the body.
struct Entry {
  CommandInfo info;
  Handler handler;
};

// A fold over the input types: true when any one of them satisfies PayloadInput. An empty pack
// folds to false, so a command with no inputs, such as free_drive_letters, records reads_payload
// as false.
template <class... In>
constexpr bool kReadsPayload = (PayloadInput<In> || ...);

// Builds a row whose handler runs the body within the dispatch call itself.
template <auto Body, class... In>
constexpr Entry now(std::string_view name) {
  return {{name, RunMode::dispatch, kReadsPayload<In...>}, &run_in_dispatch<Body, In...>};
}
// Uses the same run_in_dispatch handler as now; only the mode recorded in CommandInfo differs.
template <auto Body, class... In>
constexpr Entry then_thread(std::string_view name) {
  return {{name, RunMode::dispatch_thread, kReadsPayload<In...>}, &run_in_dispatch<Body, In...>};
}
// The only builder whose row uses run_as_task rather than run_in_dispatch.
template <auto Body, class... In>
constexpr Entry task(std::string_view name) {
  return {{name, RunMode::task, kReadsPayload<In...>}, &run_as_task<Body, In...>};
}

using Token = State<TokenState, "state">;
using Vfs = State<VfsState, "state">;
using Vdrive = State<VdriveState, "state">;
using Backups = State<BackupState, "state">;

// Every command the page can call, with its inputs in decoding order. A text that becomes a
// path, a credential key or secret, a header or the token is a NulFreeText; a drive letter
// stays a Text, since only a single letter A-Z ever reaches the file system.
constexpr std::array kCommands = {
    now<config_get, App>("config_get"),
    now<config_set, App, Text<"data">>("config_set"),
    now<token_get, Token>("token_get"),
    now<token_set, Token, NulFreeText<"token">>("token_set"),
    now<token_clear, Token>("token_clear"),
    now<secret_get, NulFreeText<"key">>("secret_get"),
    now<secret_set, NulFreeText<"key">, NulFreeText<"value">>("secret_set"),
    now<secret_clear, NulFreeText<"key">>("secret_clear"),
    now<mount_drive, Text<"letter">, NulFreeText<"path">>("mount_drive"),
    now<unmount_drive, Text<"letter">>("unmount_drive"),
    now<free_drive_letters>("free_drive_letters"),
    now<default_sync_dir, OptText<"account">>("default_sync_dir"),
    now<existing_sync_dir>("existing_sync_dir"),
    now<reveal, NulFreeText<"path">>("reveal"),
    now<open_path, NulFreeText<"path">>("open_path"),
    now<open_url, Text<"url">>("open_url"),
    now<remove_file, NulFreeText<"path">, OptStamp<"expected">>("remove_file"),
    now<trash_local, NulFreeText<"path">, OptStamp<"expected">>("trash_local"),
    now<scan_documents>("scan_documents"),
    now<scan_dir, NulFreeText<"path">>("scan_dir"),
    now<app_build>("app_build"),
    then_thread<start_auth_loopback, App>("start_auth_loopback"),
    then_thread<send_telemetry_ping>("send_telemetry_ping"),
    now<path_exists, NulFreeText<"path">>("path_exists"),
    task<same_content, NulFreeText<"path">, NulFreeText<"otherPath">>("same_content"),
    now<remove_empty_folder, NulFreeText<"path">, NulFreeText<"root">>("remove_empty_folder"),
    now<move_sync_folder, NulFreeText<"root">, NulFreeText<"from">, NulFreeText<"to">>("move_sync_folder"),
    now<vdrive_available>("vdrive_available"),
    now<fp_status>("fp_status"),
    now<fp_register>("fp_register"),
    now<fp_unregister>("fp_unregister"),
    now<fp_open_settings>("fp_open_settings"),
    // A mount reads the whole change feed, and an unmount may wait for it and for the drive's last
    // sends: both on the blocking pool, so the window answers meanwhile.
    task<mount_vfs, App, Vfs, State<TokenState, "tokenState">, NulFreeText<"token">, Text<"letter">, OptU64<"totalBytes">,
         OptU64<"usedBytes">>("mount_vfs"),
    task<unmount_vfs, Vfs>("unmount_vfs"),
    now<vfs_cache_size>("vfs_cache_size"),
    now<vfs_free_space>("vfs_free_space"),
    now<vfs_list_pins>("vfs_list_pins"),
    now<vfs_unpin, Text<"fileId">>("vfs_unpin"),
    task<vfs_pin, NulFreeText<"token">, Text<"fileId">>("vfs_pin"),
    now<mount_vdrive, Vdrive, Text<"letter">, NulFreeText<"path">, OptU64<"totalBytes">, OptU64<"usedBytes">>(
        "mount_vdrive"),
    now<unmount_vdrive, Vdrive>("unmount_vdrive"),
    then_thread<download_to, App, NulFreeText<"token">, Text<"fileId">, NulFreeText<"destPath">, OptU64<"size">>(
        "download_to"),
    then_thread<upload_paths, App, NulFreeText<"token">, NulFreeTexts<"paths">, OptText<"folderId">>("upload_paths"),
    task<download_sync, App, NulFreeText<"token">, Text<"fileId">, NulFreeText<"destPath">, NulFreeText<"root">,
         OptStamp<"expected">, OptText<"versionId">, OptU64<"size">>("download_sync"),
    task<upload_sync, App, NulFreeText<"token">, NulFreeText<"absPath">, Text<"relDir">, Text<"name">>("upload_sync"),
    task<upload_to_folder, App, NulFreeText<"token">, NulFreeText<"absPath">, Text<"name">,
         OptText<"folderId">>("upload_to_folder"),
    task<replace_sync, App, NulFreeText<"token">, Text<"fileId">, NulFreeText<"absPath">, Text<"name">>("replace_sync"),
    task<download_authed_to, NulFreeText<"token">, Text<"path">, Text<"method">, OptText<"body">,
         NulFreeText<"destPath">, OptU64<"size">>("download_authed_to"),
    task<download_with_headers_to, Text<"url">, NulFreeTextMap<"headers">, NulFreeText<"destPath">>(
        "download_with_headers_to"),
    then_thread<run_backups, App, Backups, NulFreeText<"token">, Text<"account">>("run_backups"),
    then_thread<add_backup_source, App, Backups, NulFreeText<"token">, Text<"account">, NulFreeText<"path">>(
        "add_backup_source"),
    now<set_backup_paused, App, Backups, Text<"id">, Bool<"paused">>("set_backup_paused"),
    now<list_backup_sources, Backups, Text<"account">>("list_backup_sources"),
    now<remove_backup_source, App, Backups, Text<"id">>("remove_backup_source"),
};

// The length of "download_with_headers_to", the longest name. by_length needs one slot per length
// from 0 to this value, and the static_assert below fails to compile if any name is longer.
constexpr std::size_t kLongestName = 24;

// The table ordered by name length, and for each length the range of its names, so a look-up
// is one index by length and a few comparisons of equal-length names.
struct Index {
  // Table positions grouped by ascending name length, keeping table order within a length.
  // Positions are stored as uint8_t, so the table must hold at most 256 rows.
  std::array<std::uint8_t, kCommands.size()> order{};
  std::array<std::pair<std::uint8_t, std::uint8_t>, kLongestName + 1> by_length{};
};

// For each length from 0 to 24, scans the whole table and appends the positions of the names of
// that length, then records that run as a half-open [first, last) range. For example, no names are
// shorter than 6, so "reveal" goes to order slot 0 and "vfs_pin" to slot 1. The two 8-letter
// names, "open_url" and "scan_dir", take slots 2 and 3, so by_length[8] is {2, 4}.
constexpr Index make_index() {
  Index index;
  std::size_t next = 0;
  for (std::size_t length = 0; length <= kLongestName; ++length) {
    const std::size_t first = next;
    for (std::size_t i = 0; i < kCommands.size(); ++i) {
      if (kCommands[i].info.name.size() == length) index.order[next++] = static_cast<std::uint8_t>(i);
    }
    index.by_length[length] = {static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(next)};
  }
  return index;
}

constexpr Index kIndex = make_index();
// by_length[24].second counts every name of length 24 or less. It equals the table size only if no
// name is longer, and a longer name would otherwise be missing from the index and could never be
// found.
static_assert(kIndex.by_length[kLongestName].second == kCommands.size(), "a command name is longer than the index");

// A name longer than 24 is rejected before by_length is indexed, since the array has only 25
// slots. An empty name finds the empty range of length 0 and answers nullptr. For example,
// "scan_dir" is compared with open_url and then scan_dir, and no other row.
const Entry* find_entry(std::string_view name) {
  if (name.size() > kLongestName) return nullptr;
  const auto [first, last] = kIndex.by_length[name.size()];
  for (std::size_t i = first; i < last; ++i) {
    const Entry& entry = kCommands[kIndex.order[i]];
    if (entry.info.name == name) return &entry;
  }
  return nullptr;
}

}  // namespace

// On an unknown name, returns false without running anything. Otherwise the handler gets this
// by-value parameter by reference.
bool command_dispatch(Invocation invocation) {
  const Entry* entry = find_entry(invocation.cmd);
  if (entry == nullptr) return false;
  entry->handler(invocation);
  return true;
}

std::string command_not_found_text(std::string_view command) { return "command " + std::string(command) + " not found"; }

// The pointer is into the constant table, so it stays valid for the program's lifetime.
const CommandInfo* find_command(std::string_view name) {
  const Entry* entry = find_entry(name);
  return entry != nullptr ? &entry->info : nullptr;
}

std::size_t command_count() { return kCommands.size(); }

// Uses at(), so an index of command_count() or more throws std::out_of_range.
const CommandInfo& command_at(std::size_t index) { return kCommands.at(index).info; }

}  // namespace lumen
