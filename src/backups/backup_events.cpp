/*
 * Builds the JSON payloads for backup status and upload progress and emits them as "backup-status"
 * and "xfer-progress" events, dropping failed emits.
 */
#include "src/backups/backup_events.hpp"

namespace lumen {

void emit_backup_status(const AppHandle& app, const BackupStatus& status) {
  (void)app.emit("backup-status", record_json(status));
}

nlohmann::ordered_json backup_progress_json(const XferProgress& progress) {
  // A missing error becomes JSON null rather than an absent key.
  return {{"done", progress.done},
          {"error", progress.error ? nlohmann::ordered_json(*progress.error) : nlohmann::ordered_json(nullptr)},
          {"id", progress.id},
          {"kind", progress.kind},
          {"name", progress.name},
          {"state", xfer_state_name(progress.state)},
          {"total", progress.total}};
}

void emit_backup_progress(const AppHandle& app, const std::string& id, const std::string& name, std::uint64_t done,
                          std::uint64_t total, XferState state, std::optional<std::string> error) {
  // Backup progress is always reported with kind "upload".
  const XferProgress progress{id, name, "upload", done, total, state, std::move(error)};
  (void)app.emit("xfer-progress", backup_progress_json(progress));
}

void on_backup_progress(XferProgressCtx& ctx, std::uint64_t done, std::uint64_t total) {
  // A file's end is reported by its upload and again by the run: once is enough.
  if (done == ctx.last_emitted || !upload_progress_due(ctx, done, total)) return;
  // Moves only when an event goes out, so throttled calls do not change what counts as already
  // reported.
  ctx.last_emitted = done;
  emit_backup_progress(ctx.app, ctx.id, ctx.name, done, total, XferState::running, std::nullopt);
}

}  // namespace lumen
