#include "src/backups/runner.hpp"

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <vector>

#include "core/api_base.hpp"
#include "core/hash/hash_file.hpp"
#include "core/remote_folders.hpp"
#include "core/transfer/upload.hpp"
#include "core/walker.hpp"
#include "src/app/states.hpp"
#include "src/backups/backup_events.hpp"
#include "src/backups/backups_file.hpp"
#include "src/backups/dedup_client.hpp"
#include "src/transfers/detached_thread.hpp"

namespace lumen {
namespace {

// What a run has counted so far.
struct RunTally {
  std::uint64_t scanned = 0;
  std::uint64_t seen = 0;
  std::uint64_t bytes = 0;
  std::uint64_t uploaded = 0;
};

// What one run carries from file to file.
struct RunScratch {
  SourceIndex fresh;
  FolderCache folders;
  RunTally tally;
};

void report(const BackupRunCtx& ctx, const RunTally& tally, std::string state,
            std::optional<std::string> error = std::nullopt) {
  emit_backup_status(ctx.app, BackupStatus{ctx.id, std::move(state), tally.uploaded, tally.scanned, std::move(error)});
}

bool is_folder(const std::string& path) {
  std::error_code failed;
  return std::filesystem::is_directory(path, failed);
}

std::uint64_t unix_seconds_now() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
}

// A copy of what the store holds for the source; empty when the store is broken.
SourceIndex previous_index(const BackupRunCtx& ctx) {
  const auto state = ctx.app.state<BackupState>();
  if (!state) return {};
  const auto store = state->store.lock();
  if (!store) return {};
  const auto entry = (*store)->index.find(ctx.id);
  return entry == (*store)->index.end() ? SourceIndex{} : entry->second;
}

// Merges the run's records and counters into the store and saves it. False when the store is
// broken, so nothing this run uploaded could be recorded.
bool record_run(const BackupRunCtx& ctx, const RunScratch& run) {
  const auto state = ctx.app.state<BackupState>();
  if (!state) return false;
  auto store = state->store.lock();
  if (!store) return false;
  Store& held = **store;
  auto& entry = held.index[ctx.id];
  for (const auto& [relPath, item] : run.fresh) entry.insert_or_assign(relPath, item);
  for (auto& source : held.sources) {
    if (source.id != ctx.id) continue;
    source.lastRun = unix_seconds_now();
    source.fileCount = run.tally.seen;
    source.byteSize = run.tally.bytes;
    break;
  }
  save_backups(ctx.app, held);
  return true;
}

// Sends one changed file, unless the service already holds its content. Fails only when the
// file's cloud folder cannot be found or made, which ends the run.
std::expected<void, ErrorKind> back_up_file(const BackupRunCtx& ctx, const LocalFile& file, RunScratch& run) {
  const auto hash = hash_file(file.absPath);
  if (hash && backup_have(default_api_base(), ctx.token, *hash)) {
    run.fresh.insert_or_assign(file.relPath, ItemRec{file.size, file.mtime, ""});
    return {};
  }
  const auto folder = ensure_remote_path(default_api_base(), ctx.token, ctx.driveRootId, rel_parent(file.relPath),
                                         run.folders);
  if (!folder) return std::unexpected(folder.error());

  XferProgressCtx progress{ctx.app, "bk:" + ctx.id + ":" + file.relPath, rel_name(file.relPath), 0};
  emit_backup_progress(ctx.app, progress.id, progress.name, 0, file.size, XferState::running, std::nullopt);
  const auto uploaded = upload_file(default_api_base(), ctx.token, file.absPath, progress.name,
                                    folder->value_or(ctx.driveRootId),
                                    [&](std::uint64_t done, std::uint64_t total) { on_backup_progress(progress, done, total); });
  if (!uploaded) {
    emit_backup_progress(ctx.app, progress.id, progress.name, 0, 0, XferState::failed,
                         std::string(error_kind_name(uploaded.error())));
    return {};
  }
  emit_backup_progress(ctx.app, progress.id, progress.name, uploaded->size, uploaded->size, XferState::done,
                       std::nullopt);
  if (hash) set_dedup_key(default_api_base(), ctx.token, uploaded->id, *hash);
  run.fresh.insert_or_assign(file.relPath, ItemRec{file.size, file.mtime, uploaded->id});
  run.tally.uploaded += 1;
  report(ctx, run.tally, "running");
  return {};
}

}  // namespace

bool is_unchanged(const SourceIndex& previous, const std::string& relPath, std::uint64_t size, std::uint64_t mtime) {
  const auto found = previous.find(relPath);
  return found != previous.end() && found->second.size == size && found->second.mtime == mtime;
}

std::string rel_parent(const std::string& relPath) {
  const auto cut = relPath.rfind('/');
  return cut == std::string::npos ? std::string() : relPath.substr(0, cut);
}

std::string rel_name(const std::string& relPath) {
  const auto cut = relPath.rfind('/');
  if (cut == std::string::npos || cut + 1 == relPath.size()) return relPath;
  return relPath.substr(cut + 1);
}

void run_backup_source(const BackupRunCtx& ctx) {
  const std::vector<LocalFile> files = scan_local_files(ctx.path);
  RunScratch run;
  run.tally.scanned = files.size();
  report(ctx, run.tally, "running");
  // A folder that is gone (an unplugged disk, a renamed folder) backs up nothing: saying "done"
  // would tell the user a backup exists that was never made.
  if (!is_folder(ctx.path)) return report(ctx, run.tally, "error", "io");
  const SourceIndex previous = previous_index(ctx);

  for (const auto& file : files) {
    run.tally.seen += 1;
    run.tally.bytes += file.size;
    if (is_unchanged(previous, file.relPath, file.size, file.mtime)) continue;
    const auto sent = back_up_file(ctx, file, run);
    if (!sent) return report(ctx, run.tally, "error", std::string(error_kind_name(sent.error())));
  }
  // A run whose records cannot reach the store would otherwise claim a backup it never kept.
  if (!record_run(ctx, run)) return report(ctx, run.tally, "error", "state");
  report(ctx, run.tally, "done");
}

void spawn_backup_run(const AppHandle& app, const std::string& token, const BackupSource& source) {
  BackupRunCtx ctx{app, source.id, source.path, source.driveRootId, token};
  if (!start_detached([ctx] { run_backup_source(ctx); })) report(ctx, RunTally{}, "error", "io");
}

}  // namespace lumen
