#include "src/backups/runner.hpp"

#include <time.h>

#include <algorithm>
#include <expected>
#include <filesystem>
#include <limits>
#include <optional>
#include <vector>

#include "core/api_base.hpp"
#include "core/hash/hash_file.hpp"
#include "core/remote_folders.hpp"
#include "core/transfer/replace.hpp"
#include "core/transfer/upload.hpp"
#include "core/walker.hpp"
#include "platform/large_buffer.hpp"
#include "src/backups/backup_events.hpp"
#include "src/backups/backups_file.hpp"
#include "src/backups/dedup_client.hpp"
#include "src/backups/file_stamp.hpp"
#include "src/backups/running_sources.hpp"
#include "src/host/states.hpp"
#include "src/transfers/detached_thread.hpp"

namespace lumen {
namespace {

// What a run has counted so far.
struct RunTally {
  std::uint64_t scanned = 0;
  std::uint64_t kept = 0;        // files whose backup is in place: unchanged, held by the service or uploaded
  std::uint64_t kept_bytes = 0;  // their sizes
  std::uint64_t uploaded = 0;
};

// The run's one row in the transfers dock: the bytes of the changed files it goes through.
struct RunRow {
  XferProgressCtx progress;
  std::uint64_t total = 0;
  std::uint64_t finished = 0;  // of the files sent or found held by the service
};

// A file of the source as the walk found it: no more than the skip test and a send need, so an
// unchanged file costs the run no paths of its own.
struct SeenFile {
  std::string relPath;
  std::string rawRelPath;  // the real bytes of relPath, only when they differ from it
  std::uint64_t size = 0;
  std::uint64_t mtime = 0;
};

// A file that the run may send, with the path that opens it.
struct RunFile {
  std::string relPath;
  std::string openPath;
  std::uint64_t size = 0;
  std::uint64_t mtime = 0;
};

// A file the run sends: new, or changed since its record.
struct ChangedFile {
  RunFile file;
  std::string cloud_id;  // the cloud file an earlier run sent it to; empty when none
  // Whether its cloud file may hold its content still: recorded with its mtime in the second a
  // run began, its size left out of the record.
  bool maybe_sent = false;
};

// What one run carries from file to file.
struct RunScratch {
  std::uint64_t started = 0;  // the second the run began, by the clock that dates files
  SourceIndex fresh;
  FolderCache folders;
  RunTally tally;
  std::optional<ErrorKind> first_failure;  // of a file that could not be backed up
  std::optional<RunRow> row;               // none while there is nothing to send
};

BackupStatus status_of(const BackupRunCtx& ctx, const RunTally& tally, std::string state,
                       std::optional<std::string> error = std::nullopt) {
  return BackupStatus{ctx.id, ctx.account, std::move(state), tally.uploaded, tally.scanned, std::move(error)};
}

void report(const BackupRunCtx& ctx, const RunTally& tally, std::string state) {
  emit_backup_status(ctx.app, status_of(ctx, tally, std::move(state)));
}

bool is_folder(const std::string& path) {
  std::error_code failed;
  return std::filesystem::is_directory(path, failed);
}

std::uint64_t unix_seconds(std::int64_t seconds) { return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0; }

std::uint64_t unix_seconds_now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return unix_seconds(now.tv_sec);
}

// The kernel dates file changes by its coarse clock, which may lag the precise one: a file
// changed after this reading never carries an earlier second.
std::uint64_t file_clock_seconds_now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return unix_seconds(now.tv_sec);
}

// An mtime no file carries, for a record that must never pass for unchanged.
constexpr std::uint64_t kNoFileTime = std::numeric_limits<std::uint64_t>::max();

// A file dated in the second the run began, or later, may change again within that second
// without its size or whole-second time showing it. Its record keeps size 0, which matches
// only an empty file (whose content cannot change unseen), so the next run hashes it again.
ItemRec record_of(const RunFile& file, std::string drive_file_id, std::uint64_t run_started) {
  const bool settled = file.mtime < run_started;
  return ItemRec{settled ? file.size : 0, file.mtime, std::move(drive_file_id)};
}

// A run with nothing to send shows no row: the dock would flash for every "Up to date".
void start_row(const BackupRunCtx& ctx, const std::vector<ChangedFile>& changed, RunScratch& run) {
  if (changed.empty()) return;
  std::uint64_t total = 0;
  for (const ChangedFile& changed_file : changed) total += changed_file.file.size;
  run.row = RunRow{XferProgressCtx{ctx.app, "bk:" + ctx.id, ctx.name, 0}, total, 0};
  emit_backup_progress(ctx.app, run.row->progress.id, ctx.name, 0, total, XferState::running, std::nullopt);
}

// The file's own progress counts up to the size the walk saw: a file that grew meanwhile
// must not take the row past its total.
void on_file_progress(RunScratch& run, const RunFile& file, std::uint64_t done) {
  if (!run.row) return;
  on_backup_progress(run.row->progress, run.row->finished + std::min(done, file.size), run.row->total);
}

void finish_file(RunScratch& run, const RunFile& file) {
  if (!run.row) return;
  run.row->finished += file.size;
  on_backup_progress(run.row->progress, run.row->finished, run.row->total);
}

// The row ends as the run does, so a run with a file that could not be sent ends failed.
void end_row(const BackupRunCtx& ctx, const RunScratch& run, const BackupStatus& last) {
  if (!run.row) return;
  const RunRow& row = *run.row;
  const XferState state = last.state == "done" ? XferState::done : XferState::failed;
  emit_backup_progress(ctx.app, row.progress.id, row.progress.name, row.finished, row.total, state, last.error);
}

void keep(RunScratch& run, std::uint64_t size) {
  run.tally.kept += 1;
  run.tally.kept_bytes += size;
}

void record(RunScratch& run, const RunFile& file, std::string drive_file_id) {
  run.fresh.insert_or_assign(file.relPath, record_of(file, std::move(drive_file_id), run.started));
  keep(run, file.size);
}

bool same_stamp(const ItemRec& item, std::uint64_t size, std::uint64_t mtime) {
  return item.size == size && item.mtime == mtime;
}

RunFile run_file(const BackupRunCtx& ctx, const SeenFile& file) {
  return RunFile{file.relPath, open_path_of(ctx.path, file.rawRelPath.empty() ? file.relPath : file.rawRelPath),
                 file.size, file.mtime};
}

// The files not recorded with their current size and mtime (all of them without records),
// each with the cloud file it was sent to; the others are counted as kept.
std::vector<ChangedFile> sort_out_changed(const BackupRunCtx& ctx, const SourceIndex* previous,
                                          const std::vector<SeenFile>& files, RunScratch& run) {
  std::vector<ChangedFile> changed;
  for (const auto& file : files) {
    const auto found = previous ? previous->find(file.relPath) : SourceIndex::const_iterator{};
    if (!previous || found == previous->end()) {
      changed.push_back(ChangedFile{run_file(ctx, file), ""});
    } else if (same_stamp(found->second, file.size, file.mtime)) {
      keep(run, file.size);
    } else {
      const ItemRec& item = found->second;
      changed.push_back(ChangedFile{run_file(ctx, file), item.drive_file_id, item.size == 0 && item.mtime == file.mtime});
    }
  }
  return changed;
}

std::vector<SeenFile> seen_files(const std::string& root) {
  std::vector<SeenFile> files;
  visit_local_files(root, [&files](const FoundFile& found) {
    if (files.size() == files.capacity()) platform::grow_advised(files);
    SeenFile& file = files.emplace_back();
    file.relPath.reserve(found.rel_prefix.size() + found.name.size());
    file.relPath.append(found.rel_prefix).append(found.name);
    if (found.lossyName) file.rawRelPath.append(found.raw_rel_prefix).append(found.raw_name);
    file.size = found.size;
    file.mtime = found.mtime;
  });
  return files;
}

BackupSource* listed_source(Store& store, const std::string& id) {
  const auto found = std::find_if(store.sources.begin(), store.sources.end(),
                                  [&](const BackupSource& listed) { return listed.id == id; });
  return found == store.sources.end() ? nullptr : &*found;
}

// The files that changed since the source's records, sorted out while the store's lock is
// held: copying an index of many thousands of files to test them outside it cost more than
// the tests. A broken store has no records to go by, nor has another account's sent state.
std::vector<ChangedFile> changed_files(const BackupRunCtx& ctx, const std::vector<SeenFile>& files,
                                       RunScratch& run) {
  const auto state = ctx.app.state<BackupState>();
  if (!state) return sort_out_changed(ctx, nullptr, files, run);
  const auto store = state->store.lock();
  if (!store) return sort_out_changed(ctx, nullptr, files, run);
  return sort_out_changed(ctx, sent_index(**store, ctx.id, ctx.account), files, run);
}

// Whether the run leaves the store as it found it but for the source's figures: its own
// account's records, in the same cloud folder, with nothing new to record.
bool changes_only_figures(const Store& store, const BackupSource& source, const BackupRunCtx& ctx,
                          const RunScratch& run) {
  return run.fresh.empty() && sent_for(source, ctx.account) && source.driveRootId == ctx.driveRootId &&
         store.index.contains(ctx.id);
}

// Merges the run's records and counters into the store and saves it. False when the store is
// broken, so nothing this run uploaded could be recorded. A source removed while the run went
// on gets no records: they would bring back an index entry that nothing reads.
bool record_run(const BackupRunCtx& ctx, const RunScratch& run) {
  const auto state = ctx.app.state<BackupState>();
  if (!state) return false;
  auto store = state->store.lock();
  if (!store) return false;
  Store& held = **store;
  BackupSource* source = listed_source(held, ctx.id);
  if (source == nullptr) return true;
  const bool only_figures = changes_only_figures(held, *source, ctx, run);
  take_turn(held, *source, ctx.account);
  source->driveRootId = ctx.driveRootId;
  auto& entry = held.index[ctx.id];
  source->lastRun = unix_seconds_now();
  source->fileCount = run.tally.kept;
  source->byteSize = run.tally.kept_bytes;
  for (const auto& [relPath, item] : run.fresh) entry.insert_or_assign(relPath, item);
  if (only_figures) {
    save_run_figures(ctx.app, held);
  } else {
    save_backups(ctx.app, held);
  }
  return true;
}

ProgressFn file_progress(RunScratch& run, const RunFile& file) {
  return [&run, &file](std::uint64_t done, std::uint64_t) { on_file_progress(run, file, done); };
}

// Counts a finished send, or notes its failure, which the run goes on from.
std::optional<UploadedFile> tally_send(RunScratch& run, const RunFile& file,
                                       const std::expected<UploadedFile, ErrorKind>& sent) {
  if (!sent) {
    if (!run.first_failure) run.first_failure = sent.error();
    return std::nullopt;
  }
  run.tally.uploaded += 1;
  finish_file(run, file);
  return *sent;
}

// Uploads the file as a new cloud file into its cloud folder, which is found or made first.
// Fails only when that folder cannot be, which ends the run.
std::expected<std::optional<UploadedFile>, ErrorKind> upload_anew(const BackupRunCtx& ctx, const RunFile& file,
                                                                  RunScratch& run) {
  const auto folder = ensure_remote_folders(default_api_base(), ctx.token, ctx.driveRootId,
                                            rel_folder_names(file.relPath), run.folders);
  if (!folder) return std::unexpected(folder.error());
  return tally_send(run, file,
                    upload_file(default_api_base(), ctx.token, file.openPath, rel_name(file.relPath),
                                folder->value_or(ctx.driveRootId), file_progress(run, file)));
}

// A file sent before gets its content replaced in the cloud file it was sent to, so the cloud
// keeps one file of its name; only when that file is gone is it uploaded anew.
std::expected<std::optional<UploadedFile>, ErrorKind> send(const BackupRunCtx& ctx, const ChangedFile& changed,
                                                           RunScratch& run) {
  const RunFile& file = changed.file;
  if (changed.cloud_id.empty()) return upload_anew(ctx, file, run);
  const auto replaced = replace_file(default_api_base(), ctx.token, changed.cloud_id, file.openPath,
                                     rel_name(file.relPath), file_progress(run, file));
  if (!replaced && replaced.error() == ErrorKind::not_found) return upload_anew(ctx, file, run);
  return tally_send(run, file, replaced);
}

// Sends one changed file, unless the service already holds its content and the file has no
// cloud file of its own or one that may hold that content. A file whose own cloud file was
// sent other content is sent whatever the service holds: content held elsewhere says nothing
// of what its own cloud file shows. Fails only when the file's cloud folder cannot be found
// or made, which ends the run.
std::expected<void, ErrorKind> back_up_file(const BackupRunCtx& ctx, const ChangedFile& changed, RunScratch& run) {
  const RunFile& file = changed.file;
  const auto before = stamp_of(file.openPath);
  const auto hash = hash_file(file.openPath);
  const bool may_be_held = changed.cloud_id.empty() || changed.maybe_sent;
  if (may_be_held && hash && backup_have(default_api_base(), ctx.token, *hash)) {
    record(run, file, changed.cloud_id);
    finish_file(run, file);
    return {};
  }
  const auto sent = send(ctx, changed, run);
  if (!sent) return std::unexpected(sent.error());
  const std::optional<UploadedFile>& uploaded = *sent;
  if (!uploaded) return {};
  // The hash names what was uploaded only when the file stayed the same from before the hash
  // to after the upload. A file that changed is not keyed, and its record keeps only its cloud
  // file, so the next run sends it again into that same file.
  if (before && before == stamp_of(file.openPath)) {
    if (hash) set_dedup_key(default_api_base(), ctx.token, uploaded->id, *hash);
    record(run, file, uploaded->id);
  } else {
    run.fresh.insert_or_assign(file.relPath, ItemRec{0, kNoFileTime, uploaded->id});
  }
  report(ctx, run.tally, "running");
  return {};
}

// The run once its cloud folder is known, up to its last status.
BackupStatus back_up_files(const BackupRunCtx& ctx, RunScratch& run) {
  const std::vector<SeenFile> files = seen_files(ctx.path);
  run.tally.scanned = files.size();
  report(ctx, run.tally, "running");
  // A folder that is gone (an unplugged disk, a renamed folder) backs up nothing: saying "done"
  // would tell the user a backup exists that was never made.
  if (!is_folder(ctx.path)) return status_of(ctx, run.tally, "error", "io");
  const std::vector<ChangedFile> changed = changed_files(ctx, files, run);
  start_row(ctx, changed, run);
  for (const ChangedFile& file : changed) {
    const auto sent = back_up_file(ctx, file, run);
    if (!sent) return status_of(ctx, run.tally, "error", std::string(error_kind_name(sent.error())));
  }
  // A run whose records cannot reach the store would otherwise claim a backup it never kept.
  if (!record_run(ctx, run)) return status_of(ctx, run.tally, "error", "state");
  if (run.first_failure) return status_of(ctx, run.tally, "error", std::string(error_kind_name(*run.first_failure)));
  return status_of(ctx, run.tally, "done");
}

}  // namespace

std::vector<std::string> rel_folder_names(const std::string& relPath) {
  std::vector<std::string> names;
  std::size_t start = 0;
  for (auto cut = relPath.find('/'); cut != std::string::npos; cut = relPath.find('/', start)) {
    names.push_back(relPath.substr(start, cut - start));
    start = cut + 1;
  }
  return names;
}

std::string rel_name(const std::string& relPath) {
  const auto cut = relPath.rfind('/');
  if (cut == std::string::npos || cut + 1 == relPath.size()) return relPath;
  return relPath.substr(cut + 1);
}

std::expected<std::string, ErrorKind> backup_folder_for(const AppHandle& app, const std::string& token,
                                                        const std::string& account, const std::string& name) {
  const auto state = app.state<BackupState>();
  std::optional<AccountTurn> turn;
  if (state) turn.emplace(state->folder_turns, account);
  const auto backups = find_or_create_folder(default_api_base(), token, std::nullopt, "Backups");
  if (!backups) return std::unexpected(backups.error());
  return find_or_create_folder(default_api_base(), token, *backups, name);
}

BackupStatus run_backup_steps(const BackupRunCtx& given) {
  BackupRunCtx ctx = given;
  if (ctx.driveRootId.empty()) {
    const auto folder = backup_folder_for(ctx.app, ctx.token, ctx.account, ctx.name);
    if (!folder) return status_of(ctx, RunTally{}, "error", std::string(error_kind_name(folder.error())));
    ctx.driveRootId = *folder;
  }
  RunScratch run;
  run.started = file_clock_seconds_now();
  const BackupStatus last = back_up_files(ctx, run);
  end_row(ctx, run, last);
  return last;
}

void run_backup_source(const BackupRunCtx& ctx) { emit_backup_status(ctx.app, run_backup_steps(ctx)); }

void spawn_backup_run(const AppHandle& app, const std::string& token, const std::string& account,
                      const BackupSource& source) {
  const auto state = app.state<BackupState>();
  if (state && !claim_run(state->running, source.id)) return;
  const std::string folder = sent_for(source, account) ? source.driveRootId : std::string();
  BackupRunCtx ctx{app, source.id, source.path, folder, token, account, source.name};
  // The source is free again before its last event, so whoever reacts to that event can
  // start the next run.
  const auto release = [state, id = source.id] {
    if (state) release_run(state->running, id);
  };
  if (start_detached([ctx, release] {
        const BackupStatus last = run_backup_steps(ctx);
        release();
        emit_backup_status(ctx.app, last);
      })) {
    return;
  }
  release();
  emit_backup_status(app, status_of(ctx, RunTally{}, "error", "io"));
}

}  // namespace lumen
